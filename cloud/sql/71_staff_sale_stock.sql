-- A staff sale takes its stock in the cloud: first in, first out on the business's batches, in
-- the transaction that accepts it, with its stock movements. A staff device never takes stock
-- and an owner device never takes it for such a sale.
--
-- Owner devices push batch rows and items with absolute quantities. Once the cloud has taken
-- stock from a batch, that batch's remainder is kept here as its total less what consumes it
-- (the live sales' allocations and the unreversed adjustments out, the rule the devices' own
-- start-up repair uses), and its product's item quantity as the sum of its live batches. So an
-- owner sale and a staff sale on one batch both count, whichever device syncs first, and no
-- device's later push of the batch row can undo what the cloud took.
--
-- A sale's stock is held by the cloud while "cloud_stock_applied" is set and "stock_applied"
-- is not. A staff edit of such a sale waits for review with the lines it replaced still holding
-- the stock; the owner's approval (or a reject that keeps the edit) gives that stock back and
-- takes the new lines' stock; a revert brings back the old lines and moves nothing; an
-- approved delete gives the stock back.

-- ------------------------------------------------------------------ keys and tracked batches
-- The item key, as the devices' stock services match a batch to a product: the name trimmed of
-- white space (the characters Qt counts as spaces) and lower-cased, compared exactly. Qt lowers
-- U+0130 to "i" and a combining dot above; lower() of a UTF-8 database lowers every other
-- character as Qt does. Without a SET clause the function can be inlined, and the indexes on it
-- below serve every lookup by key.
CREATE OR REPLACE FUNCTION internal.item_key(p_name text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT pg_catalog.lower(pg_catalog.replace(pg_catalog.btrim(coalesce(p_name, ''),
    E'\t\n\u000B\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000'),
    E'\u0130', E'i\u0307'))
$$;

-- Rebuilt on every load, so a changed key rule never leaves an index of the old one.
DROP INDEX IF EXISTS public.items_item_key_idx;
CREATE INDEX items_item_key_idx ON public.items (owner_uid, internal.item_key(name));
DROP INDEX IF EXISTS public.stock_batches_item_key_idx;
CREATE INDEX stock_batches_item_key_idx
  ON public.stock_batches (owner_uid, internal.item_key(product_name));
-- The batches with something left, in the order first in, first out takes them: a sale reaches
-- its product's next batch without passing the emptied ones.
DROP INDEX IF EXISTS public.stock_batches_live_key_idx;
CREATE INDEX stock_batches_live_key_idx
  ON public.stock_batches (owner_uid, internal.item_key(product_name),
                           coalesce(created_at, '-infinity'::timestamptz), batch_id)
  WHERE NOT coalesce(deleted, false) AND remaining_quantity > 0.001;
CREATE INDEX IF NOT EXISTS stock_movements_batch_adjustment_idx
  ON public.stock_movements (owner_uid, btrim(related_batch_id))
  WHERE movement_type = 'adjustmentOut';
CREATE INDEX IF NOT EXISTS stock_movements_reversal_idx
  ON public.stock_movements (owner_uid, reverses_movement_id) WHERE movement_type = 'reversal';
CREATE INDEX IF NOT EXISTS stock_movements_source_idx
  ON public.stock_movements (owner_uid, source_id);

-- The batches the cloud has taken stock from: their remainders are derived from here on.
CREATE TABLE IF NOT EXISTS internal.cloud_stock_batches (
  owner_uid text NOT NULL,
  batch_id text NOT NULL,
  PRIMARY KEY (owner_uid, batch_id)
);

CREATE OR REPLACE FUNCTION internal.is_cloud_stock_batch(p_owner text, p_batch text)
RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, internal AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM internal.cloud_stock_batches
                  WHERE owner_uid = p_owner AND batch_id = btrim(p_batch));
END $$;

-- Whether the product of the key has batches (live or deleted): its items' quantity is then the
-- sum of its live batches, whichever device or sale wrote them.
DROP FUNCTION IF EXISTS internal.cloud_stock_keys(text);
DROP FUNCTION IF EXISTS internal.is_cloud_stock_key(text, text);
CREATE OR REPLACE FUNCTION internal.has_batches(p_owner text, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, internal AS $$
BEGIN
  RETURN p_key <> '' AND EXISTS (
    SELECT 1 FROM public.stock_batches b
     WHERE b.owner_uid = p_owner AND internal.item_key(b.product_name) = p_key);
END $$;

-- ------------------------------------------------------------------ what consumes a batch
-- The lines of a sale that hold its stock: while a staff edit of a sale whose stock the cloud
-- holds waits for review, the lines before the edit; otherwise its own lines.
CREATE OR REPLACE FUNCTION internal.stock_holding_lines(p_sale jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_snapshot text;
BEGIN
  IF coalesce((p_sale ->> 'review_status')::bigint, 0) = 2
     AND coalesce((p_sale ->> 'cloud_stock_applied')::boolean, false)
     AND NOT coalesce((p_sale ->> 'stock_applied')::boolean, false) THEN
    SELECT snapshot INTO v_snapshot FROM internal.review_snapshots
     WHERE table_name = 'sales' AND owner_uid = p_sale ->> 'owner_uid'
       AND row_key = p_sale ->> 'sale_id';
    v_snapshot := coalesce(v_snapshot, nullif(btrim(p_sale ->> 'pre_edit_snapshot'), ''));
    BEGIN
      IF v_snapshot IS NOT NULL AND jsonb_typeof(v_snapshot::jsonb -> 'lines') = 'array' THEN
        RETURN v_snapshot::jsonb -> 'lines';
      END IF;
    EXCEPTION WHEN others THEN
      NULL;  -- an unreadable snapshot: the row's own lines count
    END;
  END IF;
  RETURN CASE WHEN jsonb_typeof(p_sale -> 'lines') = 'array' THEN p_sale -> 'lines'
              ELSE '[]'::jsonb END;
END $$;

-- The allocations of a sale's stock-holding lines: (batch id, quantity).
CREATE OR REPLACE FUNCTION internal.sale_allocations(p_sale jsonb)
RETURNS TABLE (batch_id text, quantity double precision)
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT btrim(a ->> 'batch_id'), (a ->> 'quantity')::double precision
    FROM jsonb_array_elements(internal.stock_holding_lines(p_sale)) l,
         jsonb_array_elements(CASE WHEN jsonb_typeof(l -> 'stock_batch_allocations') = 'array'
                                   THEN l -> 'stock_batch_allocations'
                                   ELSE '[]'::jsonb END) a
   WHERE jsonb_typeof(l) = 'object' AND jsonb_typeof(a) = 'object'
     AND coalesce((l ->> 'is_saved')::boolean, false)
     AND NOT coalesce((l ->> 'deleted')::boolean, false)
     AND coalesce(btrim(a ->> 'batch_id'), '') <> ''
     AND jsonb_typeof(a -> 'quantity') = 'number' AND (a ->> 'quantity')::double precision > 0
$$;

-- What each live sale's stock-holding lines take from each batch, kept by the sales trigger
-- below, so a batch's consumption is read by its key rather than summed over every sale.
CREATE TABLE IF NOT EXISTS internal.sale_stock_allocations (
  owner_uid text NOT NULL,
  sale_id text NOT NULL,
  batch_id text NOT NULL,
  quantity double precision NOT NULL,
  PRIMARY KEY (owner_uid, sale_id, batch_id)
);
CREATE INDEX IF NOT EXISTS sale_stock_allocations_batch_idx
  ON internal.sale_stock_allocations (owner_uid, batch_id);

-- The total of those allocations per batch, kept with them, so a batch's consumption is one
-- row whatever the number of its sales.
CREATE TABLE IF NOT EXISTS internal.batch_sale_consumption (
  owner_uid text NOT NULL,
  batch_id text NOT NULL,
  quantity double precision NOT NULL,
  PRIMARY KEY (owner_uid, batch_id)
);

-- Refills the kept allocations of the given sales from their stored rows, and the totals of the
-- batches they name. The batches are locked first, in the order every stock writer locks them.
CREATE OR REPLACE FUNCTION internal.refresh_sale_allocations(p_owner text, p_sales text[])
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_new jsonb;
  o record;
BEGIN
  SELECT coalesce(jsonb_agg(jsonb_build_object('sale_id', s.sale_id, 'batch_id', a.batch_id,
                                               'quantity', a.quantity)), '[]'::jsonb)
    INTO v_new
    FROM public.sales s, internal.sale_allocations(to_jsonb(s)) a
   WHERE s.owner_uid = p_owner AND s.sale_id = ANY (p_sales) AND NOT coalesce(s.deleted, false);
  PERFORM 1 FROM public.stock_batches b
   WHERE b.owner_uid = p_owner
     AND b.batch_id IN (SELECT x.batch_id FROM internal.sale_stock_allocations x
                         WHERE x.owner_uid = p_owner AND x.sale_id = ANY (p_sales)
                        UNION
                        SELECT n ->> 'batch_id' FROM jsonb_array_elements(v_new) n)
   ORDER BY b.batch_id FOR UPDATE;
  -- One total at a time, by its key: a join of the totals with the sales' old allocations can be
  -- planned as a scan of every total of the business for each allocation.
  FOR o IN SELECT batch_id, sum(quantity) AS quantity FROM internal.sale_stock_allocations
            WHERE owner_uid = p_owner AND sale_id = ANY (p_sales) GROUP BY batch_id LOOP
    UPDATE internal.batch_sale_consumption SET quantity = quantity - o.quantity
     WHERE owner_uid = p_owner AND batch_id = o.batch_id;
  END LOOP;
  DELETE FROM internal.sale_stock_allocations
   WHERE owner_uid = p_owner AND sale_id = ANY (p_sales);
  INSERT INTO internal.sale_stock_allocations (owner_uid, sale_id, batch_id, quantity)
  SELECT p_owner, n ->> 'sale_id', n ->> 'batch_id', sum((n ->> 'quantity')::double precision)
    FROM jsonb_array_elements(v_new) n GROUP BY 2, 3;
  INSERT INTO internal.batch_sale_consumption (owner_uid, batch_id, quantity)
  SELECT p_owner, n ->> 'batch_id', sum((n ->> 'quantity')::double precision)
    FROM jsonb_array_elements(v_new) n GROUP BY 2
  ON CONFLICT (owner_uid, batch_id)
    DO UPDATE SET quantity = batch_sale_consumption.quantity + EXCLUDED.quantity;
END $$;

-- What consumes a batch: live sales' allocations and adjustments out that were not reversed.
-- In plpgsql, so their plans are kept across the calls of a statement's rows.
CREATE OR REPLACE FUNCTION internal.batch_consumed(p_owner text, p_batch text)
RETURNS double precision
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  RETURN coalesce((SELECT c.quantity FROM internal.batch_sale_consumption c
                    WHERE c.owner_uid = p_owner AND c.batch_id = p_batch), 0)
       + coalesce((SELECT sum(abs(m.quantity)) FROM public.stock_movements m
                    WHERE m.owner_uid = p_owner AND m.movement_type = 'adjustmentOut'
                      AND btrim(m.related_batch_id) = p_batch
                      AND NOT EXISTS (SELECT 1 FROM public.stock_movements r
                                       WHERE r.owner_uid = p_owner
                                         AND r.movement_type = 'reversal'
                                         AND r.reverses_movement_id = m.movement_id)), 0);
END $$;

CREATE OR REPLACE FUNCTION internal.derived_remaining(p_owner text, p_batch text,
                                                      p_total double precision)
RETURNS double precision
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, internal AS $$
BEGIN
  RETURN greatest(0, least(coalesce(p_total, 0),
                           coalesce(p_total, 0) - internal.batch_consumed(p_owner, p_batch)));
END $$;

-- ------------------------------------------------------------------ settling
-- Sets each product's live items to the sum of its live batches (0 when none is left). Each
-- sum is read once: written as a join, it would be summed again for the comparison. It changes
-- quantities only, so the items' review bookkeeping is passed by ("quorvane.settling"). The
-- correction is stamped a microsecond after the stored row, not at the server's time: every
-- device holding the stored row takes it, and an edit a device made later (a price, pushed
-- after its batches) still wins by newer-wins, its quantity corrected on arrival.
CREATE OR REPLACE FUNCTION internal.settle_items(p_owner text, p_keys text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' SET quorvane.settling = 'on' AS $$
BEGIN
  WITH totals AS MATERIALIZED (
    SELECT k.key,
           greatest(0, coalesce((SELECT sum(b.remaining_quantity) FROM public.stock_batches b
                                  WHERE b.owner_uid = p_owner
                                    AND NOT coalesce(b.deleted, false)
                                    AND internal.item_key(b.product_name) = k.key), 0)) AS total
      FROM unnest(p_keys) AS k(key) WHERE k.key <> '')
  UPDATE public.items i
     SET quantity = q.total,
         updated_at = coalesce(i.updated_at + interval '1 microsecond', now())
    FROM totals q
   WHERE i.owner_uid = p_owner AND NOT coalesce(i.deleted, false)
     AND internal.item_key(i.name) = q.key
     AND (i.quantity IS NULL OR abs(i.quantity - q.total) > 0.000001);
END $$;

-- A push of stock for a product whose items are all deleted (renamed or deleted on another
-- device meanwhile) brings the product's item back, so no live stock sits under a deleted item:
-- a new row (devices never revive a deleted one) copied from the latest deleted item, its
-- quantity then settled from the batches. Its key is made from the deleted item's, so two
-- pushes at once bring back one. An owner device sends its items after its batches: its own new
-- item of such a product, arriving then, takes the brought-back row's place (below).
CREATE OR REPLACE FUNCTION internal.bring_back_items(p_owner text, p_keys text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
BEGIN
  INSERT INTO public.items (item_id, owner_uid, name, category, quantity, price, price_history,
                            source_purchase_id, created_at, updated_at, deleted,
                            created_by_user_id, created_by_device_id, created_by_device_name,
                            updated_by_user_id)
  SELECT md5(d.item_id || ':back')::uuid::text, p_owner, d.name, d.category, 0, d.price,
         d.price_history, d.source_purchase_id, now(), now(), false, d.created_by_user_id,
         d.created_by_device_id, d.created_by_device_name, d.updated_by_user_id
    FROM unnest(p_keys) AS k(key)
    CROSS JOIN LATERAL (SELECT i.* FROM public.items i
                         WHERE i.owner_uid = p_owner AND internal.item_key(i.name) = k.key
                           AND coalesce(i.deleted, false)
                         ORDER BY i.updated_at DESC NULLS LAST, i.item_id LIMIT 1) d
   WHERE k.key <> ''
     AND NOT EXISTS (SELECT 1 FROM public.items l
                      WHERE l.owner_uid = p_owner AND internal.item_key(l.name) = k.key
                        AND NOT coalesce(l.deleted, false))
     AND EXISTS (SELECT 1 FROM public.stock_batches b
                  WHERE b.owner_uid = p_owner AND internal.item_key(b.product_name) = k.key
                    AND NOT coalesce(b.deleted, false) AND b.remaining_quantity > 0.001)
  ON CONFLICT (owner_uid, item_id) DO NOTHING;
END $$;

-- A device's live item takes the place of an item the cloud brought back for its product (an
-- owner device's own new item of a product whose older item was deleted arrives after that
-- device's batches brought the older one back): the brought-back row is deleted, so the product
-- keeps one live item, the device's. A brought-back row is known by its key, made from a deleted
-- item of its product.
CREATE OR REPLACE FUNCTION internal.retire_brought_back_items(p_owner text, p_keys text[],
                                                              p_kept text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
BEGIN
  UPDATE public.items b
     SET deleted = true, deleted_at = now(), quantity = 0,
         updated_at = internal.next_stamp(b.updated_at)
   WHERE b.owner_uid = p_owner AND NOT coalesce(b.deleted, false)
     AND internal.item_key(b.name) = ANY (p_keys) AND NOT (b.item_id = ANY (p_kept))
     AND EXISTS (SELECT 1 FROM public.items d
                  WHERE d.owner_uid = p_owner AND coalesce(d.deleted, false)
                    AND internal.item_key(d.name) = internal.item_key(b.name)
                    AND md5(d.item_id || ':back')::uuid::text = b.item_id);
END $$;

-- Gives each tracked batch of the list its derived remainder, then settles their products.
-- The rows are locked before the remainders are read, so a writer that committed meanwhile is
-- counted. Each batch's consumption is read once; an overdrawn batch first moves its excess on,
-- and only then are they read again. The rest is one statement for all.
CREATE OR REPLACE FUNCTION internal.settle_batches(p_owner text, p_batches text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_ids text[];
  v_totals double precision[];
  v_consumed double precision[];
  v_keys text[];
  v_spilled boolean := false;
BEGIN
  IF p_batches IS NULL OR cardinality(p_batches) = 0 THEN
    RETURN;
  END IF;
  PERFORM 1 FROM public.stock_batches
   WHERE owner_uid = p_owner AND batch_id = ANY (p_batches) ORDER BY batch_id FOR UPDATE;
  -- Read once, and once more only after an overdraft moved stock on.
  FOR pass IN 1..2 LOOP
    SELECT array_agg(x.batch_id), array_agg(x.total), array_agg(x.consumed),
           array_agg(DISTINCT x.key)
      INTO v_ids, v_totals, v_consumed, v_keys
      FROM (SELECT s.batch_id, coalesce(s.total_quantity, 0) AS total,
                   internal.batch_consumed(p_owner, s.batch_id) AS consumed,
                   internal.item_key(s.product_name) AS key
              FROM public.stock_batches s
              JOIN internal.cloud_stock_batches c
                ON c.owner_uid = s.owner_uid AND c.batch_id = s.batch_id
             WHERE s.owner_uid = p_owner AND s.batch_id = ANY (p_batches)
             ORDER BY s.batch_id) x;
    EXIT WHEN v_spilled OR v_ids IS NULL
              OR coalesce(current_setting('quorvane.spilling', true), '') = 'on';
    FOR i IN 1..cardinality(v_ids) LOOP
      CONTINUE WHEN v_consumed[i] - v_totals[i] <= 0.000001;
      PERFORM set_config('quorvane.spilling', 'on', true);
      PERFORM internal.spill_overdrawn_batch(p_owner, v_ids[i], v_consumed[i] - v_totals[i]);
      PERFORM set_config('quorvane.spilling', 'off', true);
      v_spilled := true;
    END LOOP;
    EXIT WHEN NOT v_spilled;
  END LOOP;
  UPDATE public.stock_batches s
     SET remaining_quantity = d.remaining, updated_at = internal.next_stamp(s.updated_at)
    FROM (SELECT r.batch_id, greatest(0, least(r.total, r.total - r.consumed)) AS remaining
            FROM unnest(v_ids, v_totals, v_consumed) AS r(batch_id, total, consumed)) d
   WHERE s.owner_uid = p_owner AND s.batch_id = d.batch_id
     AND (s.remaining_quantity IS NULL OR abs(s.remaining_quantity - d.remaining) > 0.000001);
  PERFORM internal.settle_items(p_owner, v_keys);
END $$;

-- ------------------------------------------------------------------ triggers
-- A device's push of a tracked batch keeps everything but the remainder, which is derived. A
-- corrected row is stamped after the pushed one, or the pushing device, holding its own copy
-- at the same time, would never take the correction.
CREATE OR REPLACE FUNCTION internal.derive_pushed_batch() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_remaining double precision;
BEGIN
  IF coalesce(current_setting('quorvane.trusted_write', true), '') = 'on'
     OR NOT internal.is_cloud_stock_batch(NEW.owner_uid, NEW.batch_id) THEN
    RETURN NEW;
  END IF;
  v_remaining := internal.derived_remaining(NEW.owner_uid, NEW.batch_id, NEW.total_quantity);
  IF NEW.remaining_quantity IS NULL OR abs(NEW.remaining_quantity - v_remaining) > 0.000001 THEN
    NEW.remaining_quantity := v_remaining;
    NEW.updated_at := internal.next_stamp(NEW.updated_at);
  END IF;
  RETURN NEW;
END $$;

-- After a statement wrote or removed batches: their products, under their old names too (a
-- renamed batch leaves its old product), are settled once, after the item of a product whose
-- items were all deleted meanwhile is brought back.
CREATE OR REPLACE FUNCTION internal.settle_pushed_batches() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_products jsonb;
  o record;
BEGIN
  IF coalesce(current_setting('quorvane.trusted_write', true), '') = 'on' THEN
    RETURN NULL;
  END IF;
  -- Each event has only its own transition tables.
  IF TG_OP = 'INSERT' THEN
    v_products := (SELECT jsonb_agg(jsonb_build_array(owner_uid, product_name)) FROM new_rows);
  ELSIF TG_OP = 'UPDATE' THEN
    v_products := (SELECT jsonb_agg(jsonb_build_array(owner_uid, product_name))
                     FROM (SELECT owner_uid, product_name FROM new_rows
                           UNION ALL SELECT owner_uid, product_name FROM old_rows) r);
  ELSE
    v_products := (SELECT jsonb_agg(jsonb_build_array(owner_uid, product_name)) FROM old_rows);
  END IF;
  FOR o IN SELECT p ->> 0 AS owner_uid, array_agg(DISTINCT internal.item_key(p ->> 1)) AS keys
             FROM jsonb_array_elements(coalesce(v_products, '[]'::jsonb)) p
            GROUP BY p ->> 0 LOOP
    PERFORM internal.bring_back_items(o.owner_uid, o.keys);
    PERFORM internal.settle_items(o.owner_uid, o.keys);
  END LOOP;
  RETURN NULL;
END $$;

-- A device's push of an item whose product has batches keeps everything but the quantity,
-- which is the sum of the product's live batches: newer-wins between item rows never decides it.
CREATE OR REPLACE FUNCTION internal.derive_pushed_item() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_key text := internal.item_key(NEW.name);
  v_quantity double precision;
BEGIN
  IF coalesce(current_setting('quorvane.trusted_write', true), '') = 'on'
     OR coalesce(NEW.deleted, false)
     OR NOT internal.has_batches(NEW.owner_uid, v_key) THEN
    RETURN NEW;
  END IF;
  v_quantity := greatest(0, coalesce((SELECT sum(b.remaining_quantity)
                                        FROM public.stock_batches b
                                       WHERE b.owner_uid = NEW.owner_uid
                                         AND NOT coalesce(b.deleted, false)
                                         AND internal.item_key(b.product_name) = v_key), 0));
  -- Stamped after the pushed row when corrected, as a batch is.
  IF NEW.quantity IS NULL OR abs(NEW.quantity - v_quantity) > 0.000001 THEN
    NEW.quantity := v_quantity;
    NEW.updated_at := internal.next_stamp(NEW.updated_at);
  END IF;
  RETURN NEW;
END $$;

-- After a device's statement wrote items: its live ones take the place of items brought back for
-- their products.
CREATE OR REPLACE FUNCTION internal.retire_brought_back_after() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  o record;
BEGIN
  FOR o IN SELECT owner_uid, array_agg(DISTINCT internal.item_key(name)) AS keys,
                  array_agg(item_id) AS kept
             FROM new_rows WHERE NOT coalesce(deleted, false) GROUP BY owner_uid LOOP
    PERFORM internal.retire_brought_back_items(o.owner_uid, o.keys, o.kept);
  END LOOP;
  RETURN NULL;
END $$;

-- After a statement wrote or removed sales: their kept allocations are refilled, and the
-- tracked batches their old and new allocations name are settled once.
CREATE OR REPLACE FUNCTION internal.settle_sale_batches() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_changed jsonb := '[]'::jsonb;
  o record;
  v_before text[];
  v_named text[];
BEGIN
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    SELECT coalesce(jsonb_agg(jsonb_build_object('owner_uid', n.owner_uid, 'sale_id', n.sale_id,
                      'named', (SELECT coalesce(jsonb_agg(DISTINCT btrim(a ->> 'batch_id')), '[]')
                                  FROM jsonb_array_elements(CASE WHEN jsonb_typeof(n.lines) = 'array'
                                                                 THEN n.lines ELSE '[]'::jsonb END) l,
                                       jsonb_array_elements(CASE WHEN jsonb_typeof(l -> 'stock_batch_allocations') = 'array'
                                                                 THEN l -> 'stock_batch_allocations'
                                                                 ELSE '[]'::jsonb END) a
                                 WHERE jsonb_typeof(a) = 'object'))), '[]'::jsonb)
      INTO v_changed FROM new_rows n;
  ELSE
    SELECT coalesce(jsonb_agg(jsonb_build_object('owner_uid', d.owner_uid, 'sale_id', d.sale_id,
                                                 'named', '[]'::jsonb)), '[]'::jsonb)
      INTO v_changed FROM old_rows d;
  END IF;
  FOR o IN SELECT c ->> 'owner_uid' AS owner_uid, array_agg(DISTINCT c ->> 'sale_id') AS sales,
                  array_agg(DISTINCT x) FILTER (WHERE x IS NOT NULL) AS named
             FROM jsonb_array_elements(v_changed) c
             LEFT JOIN LATERAL jsonb_array_elements_text(c -> 'named') x ON true
            GROUP BY c ->> 'owner_uid' LOOP
    SELECT array_agg(DISTINCT batch_id) INTO v_before FROM internal.sale_stock_allocations
     WHERE owner_uid = o.owner_uid AND sale_id = ANY (o.sales);
    PERFORM internal.refresh_sale_allocations(o.owner_uid, o.sales);
    -- Each named batch is looked up by its key: the business's tracked batches are never all
    -- read, however many its past sales emptied.
    SELECT array_agg(c.batch_id) INTO v_named
      FROM (SELECT DISTINCT x AS batch_id
              FROM unnest(coalesce(v_before, '{}') || coalesce(o.named, '{}')
                          || coalesce((SELECT array_agg(batch_id)
                                         FROM internal.sale_stock_allocations
                                        WHERE owner_uid = o.owner_uid
                                          AND sale_id = ANY (o.sales)), '{}')) x) n
      JOIN internal.cloud_stock_batches c
        ON c.owner_uid = o.owner_uid AND c.batch_id = n.batch_id;
    PERFORM internal.settle_batches(o.owner_uid, v_named);
  END LOOP;
  RETURN NULL;
END $$;

-- An adjustment out, or a reversal, naming a tracked batch settles it, once per statement.
CREATE OR REPLACE FUNCTION internal.settle_movement_batches() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  o record;
BEGIN
  -- While a batch's overdraft is moved on, its settling waits for the move to end.
  IF coalesce(current_setting('quorvane.spilling', true), '') = 'on' THEN
    RETURN NULL;
  END IF;
  FOR o IN SELECT n.owner_uid, array_agg(DISTINCT c.batch_id) AS batches
             FROM new_rows n
             JOIN internal.cloud_stock_batches c
               ON c.owner_uid = n.owner_uid AND c.batch_id = btrim(n.related_batch_id)
            WHERE n.movement_type IN ('adjustmentOut', 'reversal')
            GROUP BY n.owner_uid LOOP
    PERFORM internal.settle_batches(o.owner_uid, o.batches);
  END LOOP;
  RETURN NULL;
END $$;

-- An adjustment out takes a positive quantity: one of zero, below zero or not a number moves
-- nothing and is not stored (the writer is told it was not applied).
CREATE OR REPLACE FUNCTION internal.refuse_empty_adjustment() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  IF NEW.movement_type = 'adjustmentOut'
     AND (NEW.quantity IS NULL OR NEW.quantity = 'NaN'::double precision
          OR NEW.quantity <= 0 OR NEW.quantity = 'Infinity'::double precision) THEN
    PERFORM internal.note_key_not_applied('stock_movements', NEW.movement_id);
    RETURN NULL;
  END IF;
  RETURN NEW;
END $$;

-- The owner's decision on a staff edit of a sale whose stock the cloud holds is its review
-- command's: the command moves the stock, or is refused when the stock cannot serve the edit.
-- The owner's device pushes the row, review cleared, before it replays that command; such a push
-- leaves the stored row as it is (else the edit's lines, which hold no stock, would give the
-- sale's stock back whatever the command's fate), stamped after the pushed row so that the
-- device takes it back should the command be refused, and is answered as not applied.
CREATE OR REPLACE FUNCTION internal.keep_cloud_sale_review() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_pushed_at timestamptz := NEW.updated_at;
BEGIN
  IF coalesce(current_setting('quorvane.trusted_write', true), '') = 'on'
     OR coalesce(current_setting('quorvane.staff_write', true), '') = 'on'
     OR NOT coalesce(OLD.cloud_stock_applied, false) OR coalesce(OLD.review_status, 0) <> 2
     OR coalesce(OLD.deleted, false) OR coalesce(NEW.deleted, false)
     OR coalesce(NEW.review_status, 0) = 2 THEN
    RETURN NEW;
  END IF;
  PERFORM internal.note_key_not_applied('sales', OLD.sale_id);
  NEW := OLD;
  NEW.updated_at := internal.next_stamp(greatest(OLD.updated_at, v_pushed_at));
  NEW.server_changed_at := clock_timestamp();
  RETURN NEW;
END $$;

-- Named to run after "row_guard" (triggers of one event run in name order), so a row that
-- newer-wins drops is not looked at.
DROP TRIGGER IF EXISTS zz_keep_cloud_review ON public.sales;
CREATE TRIGGER zz_keep_cloud_review BEFORE UPDATE ON public.sales
  FOR EACH ROW EXECUTE FUNCTION internal.keep_cloud_sale_review();
DROP TRIGGER IF EXISTS zz_derive_remaining ON public.stock_batches;
-- A trusted write (the settling itself) is not called for at all: it passes as it is.
CREATE TRIGGER zz_derive_remaining BEFORE INSERT OR UPDATE ON public.stock_batches
  FOR EACH ROW WHEN (coalesce(current_setting('quorvane.trusted_write', true), '') <> 'on')
  EXECUTE FUNCTION internal.derive_pushed_batch();
DROP TRIGGER IF EXISTS settle_items ON public.stock_batches;
DROP TRIGGER IF EXISTS settle_items_inserted ON public.stock_batches;
CREATE TRIGGER settle_items_inserted AFTER INSERT ON public.stock_batches
  REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_pushed_batches();
DROP TRIGGER IF EXISTS settle_items_updated ON public.stock_batches;
CREATE TRIGGER settle_items_updated AFTER UPDATE ON public.stock_batches
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_pushed_batches();
DROP TRIGGER IF EXISTS settle_items_deleted ON public.stock_batches;
CREATE TRIGGER settle_items_deleted AFTER DELETE ON public.stock_batches
  REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_pushed_batches();
DROP TRIGGER IF EXISTS zz_derive_quantity ON public.items;
CREATE TRIGGER zz_derive_quantity BEFORE INSERT OR UPDATE ON public.items
  FOR EACH ROW WHEN (coalesce(current_setting('quorvane.trusted_write', true), '') <> 'on')
  EXECUTE FUNCTION internal.derive_pushed_item();
-- The cloud's own writes (bringing back, settling, retiring) are not called for at all.
DROP TRIGGER IF EXISTS retire_brought_back_inserted ON public.items;
CREATE TRIGGER retire_brought_back_inserted AFTER INSERT ON public.items
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
  WHEN (coalesce(current_setting('quorvane.trusted_write', true), '') <> 'on')
  EXECUTE FUNCTION internal.retire_brought_back_after();
DROP TRIGGER IF EXISTS retire_brought_back_updated ON public.items;
CREATE TRIGGER retire_brought_back_updated AFTER UPDATE ON public.items
  REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT
  WHEN (coalesce(current_setting('quorvane.trusted_write', true), '') <> 'on')
  EXECUTE FUNCTION internal.retire_brought_back_after();
DROP TRIGGER IF EXISTS settle_batches ON public.sales;
DROP TRIGGER IF EXISTS settle_batches_inserted ON public.sales;
CREATE TRIGGER settle_batches_inserted AFTER INSERT ON public.sales
  REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_sale_batches();
DROP TRIGGER IF EXISTS settle_batches_updated ON public.sales;
CREATE TRIGGER settle_batches_updated AFTER UPDATE ON public.sales
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_sale_batches();
DROP TRIGGER IF EXISTS settle_batches_deleted ON public.sales;
CREATE TRIGGER settle_batches_deleted AFTER DELETE ON public.sales
  REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_sale_batches();
DROP TRIGGER IF EXISTS settle_batches ON public.stock_movements;
DROP FUNCTION IF EXISTS internal.settle_pushed_batch();
DROP FUNCTION IF EXISTS internal.settle_movement_batch();
DROP TRIGGER IF EXISTS settle_batches_inserted ON public.stock_movements;
CREATE TRIGGER settle_batches_inserted AFTER INSERT ON public.stock_movements
  REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_movement_batches();
DROP TRIGGER IF EXISTS settle_batches_updated ON public.stock_movements;
CREATE TRIGGER settle_batches_updated AFTER UPDATE ON public.stock_movements
  REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION internal.settle_movement_batches();
-- Named to run after "row_guard", so only a row newer-wins keeps is looked at.
DROP TRIGGER IF EXISTS zz_refuse_empty_adjustment ON public.stock_movements;
CREATE TRIGGER zz_refuse_empty_adjustment BEFORE INSERT OR UPDATE ON public.stock_movements
  FOR EACH ROW EXECUTE FUNCTION internal.refuse_empty_adjustment();

-- ------------------------------------------------------------------ taking and giving back
-- Locks the batches with something left of the products of the keys, in key order, once for
-- everything a sale takes; what is read after it counts every sale committed meanwhile. A batch
-- emptied by then is neither locked nor taken from.
CREATE OR REPLACE FUNCTION internal.lock_product_batches(p_owner text, p_keys text[])
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  PERFORM 1 FROM public.stock_batches
   WHERE owner_uid = p_owner AND internal.item_key(product_name) = ANY (p_keys)
     AND NOT coalesce(deleted, false) AND remaining_quantity > 0.001
   ORDER BY batch_id FOR UPDATE;
END $$;

-- Plans and records one line's take of `p_needed` first in, first out on the live batches of
-- its product (not `p_exclude`, nor a batch of a purchase waiting for its deletion review),
-- locked by the caller (internal.lock_product_batches): one stock-out movement per allocation,
-- each batch taken from becomes tracked. `p_taken` is what this transaction took and not yet
-- stored in a sale: per batch ("batches"), and per product the last batch before which all is
-- taken ("after"), where the product's next line starts. Answers {"allocations", "shortfall",
-- "taken"}.
CREATE OR REPLACE FUNCTION internal.take_line_stock(p_caller jsonb, p_sale_id text, p_line jsonb,
                                                    p_needed double precision, p_exclude text,
                                                    p_taken jsonb) RETURNS jsonb
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_owner text := p_caller ->> 'owner';
  v_key text := internal.item_key(p_line ->> 'item_name');
  v_needed double precision := p_needed;
  v_taken jsonb := coalesce(p_taken -> 'batches', '{}'::jsonb);
  v_after jsonb := coalesce(p_taken -> 'after', '{}'::jsonb);
  v_next_at timestamptz := coalesce((v_after -> v_key ->> 0)::timestamptz, '-infinity');
  v_next_id text := coalesce(v_after -> v_key ->> 1, '');
  v_all_taken boolean := true;
  v_allocations jsonb := '[]'::jsonb;
  v_remaining double precision;
  v_take double precision;
  v_movement text;
  b record;
BEGIN
  IF v_key = '' THEN
    RETURN jsonb_build_object('allocations', v_allocations, 'shortfall', v_needed,
                              'taken', coalesce(p_taken, '{}'::jsonb));
  END IF;
  -- The next batch, one at a time from where the last left off: each is one step along the
  -- index, whatever the planner thinks of the product's batches.
  LOOP
    EXIT WHEN v_needed <= 0.001;
    SELECT s.* INTO b FROM public.stock_batches s
     WHERE s.owner_uid = v_owner AND internal.item_key(s.product_name) = v_key
       AND NOT coalesce(s.deleted, false) AND s.remaining_quantity > 0.001
       AND (coalesce(s.created_at, '-infinity'::timestamptz), s.batch_id) > (v_next_at, v_next_id)
       AND s.batch_id IS DISTINCT FROM p_exclude
       AND NOT EXISTS (SELECT 1 FROM public.purchases p
                        WHERE p.owner_uid = v_owner AND coalesce(p.review_status, 0) = 1
                          AND p.purchase_id = split_part(coalesce(s.source_id, ''), '::', 1))
     ORDER BY coalesce(s.created_at, '-infinity'::timestamptz), s.batch_id
     LIMIT 1;
    EXIT WHEN NOT FOUND;
    v_next_at := coalesce(b.created_at, '-infinity'::timestamptz);
    v_next_id := b.batch_id;
    v_remaining := CASE WHEN internal.is_cloud_stock_batch(v_owner, b.batch_id)
                        THEN internal.derived_remaining(v_owner, b.batch_id, b.total_quantity)
                        ELSE coalesce(b.remaining_quantity, 0) END
                   - coalesce((v_taken ->> b.batch_id)::double precision, 0);
    v_take := 0;
    IF v_remaining > 0.001 THEN
      v_take := least(v_needed, v_remaining);
      v_movement := extensions.gen_random_uuid()::text;
      v_allocations := v_allocations || jsonb_build_array(jsonb_build_object(
        'movement_id', v_movement, 'batch_id', b.batch_id, 'quantity', v_take,
        'cost_price', coalesce(b.cost_price, 0)));
      INSERT INTO internal.cloud_stock_batches (owner_uid, batch_id) VALUES (v_owner, b.batch_id)
      ON CONFLICT DO NOTHING;
      PERFORM internal.record_stock_out(p_caller, p_sale_id, p_line, b.batch_id, v_take,
                                        coalesce(b.cost_price, 0), v_movement);
      v_needed := v_needed - v_take;
      v_remaining := v_remaining - v_take;
    END IF;
    -- While every batch so far is used up, the product's next line starts past this one, and
    -- what was taken of it need not be kept.
    v_all_taken := v_all_taken AND v_remaining <= 0.001;
    IF v_all_taken THEN
      v_after := v_after || jsonb_build_object(v_key, jsonb_build_array(v_next_at, v_next_id));
      v_taken := v_taken - b.batch_id;
    ELSIF v_take > 0 THEN
      v_taken := v_taken || jsonb_build_object(b.batch_id,
                   coalesce((v_taken ->> b.batch_id)::double precision, 0) + v_take);
    END IF;
  END LOOP;
  RETURN jsonb_build_object('allocations', v_allocations, 'shortfall', greatest(v_needed, 0),
                            'taken', jsonb_build_object('batches', v_taken, 'after', v_after));
END $$;

-- A stock-out movement names the stored product (the item of the batch's key, else the batch
-- itself), never the text the request sent.
CREATE OR REPLACE FUNCTION internal.record_stock_out(p_caller jsonb, p_sale_id text, p_line jsonb,
                                                     p_batch text, p_quantity double precision,
                                                     p_cost double precision, p_movement text)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_now timestamptz := now();
  v_owner text := p_caller ->> 'owner';
  v_name text;
  v_category text;
BEGIN
  SELECT coalesce(i.name, b.product_name), coalesce(i.category, b.category)
    INTO v_name, v_category
    FROM public.stock_batches b
    LEFT JOIN LATERAL (SELECT x.name, x.category FROM public.items x
                        WHERE x.owner_uid = v_owner AND NOT coalesce(x.deleted, false)
                          AND internal.item_key(x.name) = internal.item_key(b.product_name)
                        ORDER BY x.created_at, x.item_id LIMIT 1) i ON true
   WHERE b.owner_uid = v_owner AND b.batch_id = p_batch;
  INSERT INTO public.stock_movements (movement_id, owner_uid, item_id, product_name, category,
    movement_type, source_type, source_id, source_line_id, related_batch_id, command_uuid,
    quantity, unit_cost, unit_sale_price, note, occurred_at, created_at, updated_at,
    created_by_user_id, updated_by_user_id)
  VALUES (p_movement, v_owner, '', v_name, v_category,
    'stockOut', 'sale', p_sale_id,
    p_sale_id || ':' || coalesce(v_name, '') || ':' || coalesce(p_line ->> 'date_time', ''),
    p_batch, '', p_quantity, p_cost, coalesce((p_line ->> 'rate')::double precision, 0), '',
    coalesce(internal.client_instant(p_line ->> 'date_time', 'lines.date_time'), v_now), v_now,
    v_now,
    p_caller ->> 'user', p_caller ->> 'user');
END $$;

-- Takes the stock of a sale's lines first in, first out, as a device would: returns the sale
-- with its lines' allocations, the cloud's flags set. Raises QV002 "insufficient_stock" when a
-- line cannot be served.
CREATE OR REPLACE FUNCTION internal.take_sale_stock(p_caller jsonb, p_sale jsonb,
                                                    p_command text) RETURNS jsonb
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_owner text := p_caller ->> 'owner';
  v_independent boolean;
  v_lines jsonb[] := '{}';  -- gathered in an array: a growing jsonb is copied at every step
  v_line jsonb;
  v_key text;
  v_item_key text;
  v_item_id text;
  v_plan jsonb;
  v_taken jsonb := '{}'::jsonb;
BEGIN
  SELECT coalesce(independent_sales, false) INTO v_independent
    FROM public.user_settings WHERE owner_uid = v_owner;
  PERFORM internal.lock_product_batches(v_owner, ARRAY(
    SELECT DISTINCT internal.item_key(l ->> 'item_name')
      FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_sale -> 'lines') = 'array'
                                     THEN p_sale -> 'lines' ELSE '[]'::jsonb END) l
     WHERE jsonb_typeof(l) = 'object'));
  FOR v_line IN SELECT * FROM jsonb_array_elements(
                  CASE WHEN jsonb_typeof(p_sale -> 'lines') = 'array' THEN p_sale -> 'lines'
                       ELSE '[]'::jsonb END) LOOP
    IF jsonb_typeof(v_line) <> 'object' THEN
      v_lines := v_lines || v_line;
      CONTINUE;
    END IF;
    v_line := v_line || jsonb_build_object('stock_batch_allocations', '[]'::jsonb);
    IF NOT coalesce((v_line ->> 'is_saved')::boolean, false)
       OR coalesce((v_line ->> 'deleted')::boolean, false)
       OR jsonb_typeof(v_line -> 'quantity') <> 'number'
       OR (v_line ->> 'quantity')::double precision <= 0
       OR coalesce((v_line ->> 'non_inventory')::boolean, false) THEN
      v_lines := v_lines || v_line;
      CONTINUE;
    END IF;
    v_key := internal.item_key(v_line ->> 'item_name');
    IF v_item_key IS DISTINCT FROM v_key THEN
      -- Lines of one product usually follow each other: its item is looked up once for them.
      v_item_key := v_key;
      v_item_id := NULL;
      SELECT item_id INTO v_item_id FROM public.items
       WHERE owner_uid = v_owner AND NOT coalesce(deleted, false) AND v_key <> ''
         AND internal.item_key(name) = v_key
       ORDER BY created_at, item_id LIMIT 1;
    END IF;
    IF v_item_id IS NULL AND coalesce(v_independent, false) THEN
      v_lines := v_lines || (v_line || '{"non_inventory": true}'::jsonb);
      CONTINUE;
    END IF;
    v_plan := internal.take_line_stock(p_caller, p_sale ->> 'sale_id', v_line,
                                       (v_line ->> 'quantity')::double precision, NULL, v_taken);
    IF (v_plan ->> 'shortfall')::double precision > 0.001 THEN
      RAISE EXCEPTION USING ERRCODE = 'QV002', MESSAGE = 'insufficient_stock';
    END IF;
    v_taken := v_plan -> 'taken';
    v_line := v_line || jsonb_build_object('stock_batch_allocations', v_plan -> 'allocations');
    IF coalesce(v_line ->> 'item_id', '') = '' AND v_item_id IS NOT NULL THEN
      v_line := v_line || jsonb_build_object('item_id', v_item_id);
    END IF;
    v_lines := v_lines || v_line;
  END LOOP;
  RETURN p_sale || jsonb_build_object('lines', to_jsonb(v_lines), 'cloud_stock_applied', true,
                                      'stock_applied', false);
END $$;

-- A tracked batch that its sales overdraw (an owner sale taken on a device before it knew of a
-- staff sale the cloud took from the same batch): the cloud moves the excess of the staff
-- sales it holds there, the latest first, to the product's next batches, as first in, first
-- out would have taken it had the owner sale come first. What no other batch can take stays.
CREATE OR REPLACE FUNCTION internal.spill_overdrawn_batch(p_owner text, p_batch text,
                                                          p_excess double precision)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_excess double precision := p_excess;
  s record;
  v_caller jsonb;
  v_lines jsonb;
  v_line jsonb;
  v_allocations jsonb;
  a jsonb;
  v_move double precision;
  v_moved double precision;
  v_plan jsonb;
  v_taken jsonb := '{}'::jsonb;
  v_movement text;
  v_changed boolean;
  v_available double precision;
BEGIN
  -- Only what the product's other batches can take moves: a spill that could move nothing
  -- writes nothing.
  SELECT coalesce(sum(greatest(0, CASE WHEN internal.is_cloud_stock_batch(p_owner, o.batch_id)
                                       THEN internal.derived_remaining(p_owner, o.batch_id,
                                                                       o.total_quantity)
                                       ELSE coalesce(o.remaining_quantity, 0) END)), 0)
    INTO v_available
    FROM public.stock_batches b
    JOIN public.stock_batches o
      ON o.owner_uid = b.owner_uid AND internal.item_key(o.product_name) = internal.item_key(b.product_name)
   WHERE b.owner_uid = p_owner AND b.batch_id = p_batch
     AND o.batch_id <> b.batch_id AND NOT coalesce(o.deleted, false)
     AND NOT EXISTS (SELECT 1 FROM public.purchases p
                      WHERE p.owner_uid = p_owner AND coalesce(p.review_status, 0) = 1
                        AND p.purchase_id = split_part(coalesce(o.source_id, ''), '::', 1));
  v_excess := least(v_excess, v_available);
  IF v_excess <= 0.001 THEN
    RETURN;
  END IF;
  PERFORM internal.lock_product_batches(p_owner, ARRAY(
    SELECT internal.item_key(product_name) FROM public.stock_batches
     WHERE owner_uid = p_owner AND batch_id = p_batch));
  FOR s IN SELECT x.*, internal.stock_holding_lines(to_jsonb(x)) AS holding
             FROM public.sales x
            WHERE x.owner_uid = p_owner AND NOT coalesce(x.deleted, false)
              AND internal.cloud_holds_stock(to_jsonb(x))
              AND x.sale_id IN (SELECT a.sale_id FROM internal.sale_stock_allocations a
                                 WHERE a.owner_uid = p_owner AND a.batch_id = p_batch)
            ORDER BY x.created_at DESC NULLS LAST, x.sale_id DESC FOR UPDATE LOOP
    EXIT WHEN v_excess <= 0.000001;
    CONTINUE WHEN NOT s.holding @> jsonb_build_array(jsonb_build_object('stock_batch_allocations',
                        jsonb_build_array(jsonb_build_object('batch_id', p_batch))));
    v_caller := jsonb_build_object('owner', p_owner, 'user', s.created_by_user_id);
    v_lines := '[]'::jsonb;
    v_changed := false;
    FOR v_line IN SELECT * FROM jsonb_array_elements(s.holding) LOOP
      IF v_excess <= 0.000001 OR jsonb_typeof(v_line) <> 'object'
         OR jsonb_typeof(v_line -> 'stock_batch_allocations') <> 'array' THEN
        v_lines := v_lines || jsonb_build_array(v_line);
        CONTINUE;
      END IF;
      v_allocations := '[]'::jsonb;
      v_moved := 0;
      FOR a IN SELECT * FROM jsonb_array_elements(v_line -> 'stock_batch_allocations') LOOP
        IF btrim(a ->> 'batch_id') <> p_batch OR v_excess - v_moved <= 0.000001 THEN
          v_allocations := v_allocations || jsonb_build_array(a);
          CONTINUE;
        END IF;
        v_move := least((a ->> 'quantity')::double precision, v_excess - v_moved);
        v_moved := v_moved + v_move;
        -- The allocation's movement is undone; what stays on the batch gets a movement anew.
        PERFORM internal.reverse_movement(v_caller, s.sale_id, a ->> 'movement_id',
                                          'Sale stock moved to the next batch');
        IF (a ->> 'quantity')::double precision - v_move > 0.000001 THEN
          v_movement := extensions.gen_random_uuid()::text;
          PERFORM internal.record_stock_out(v_caller, s.sale_id, v_line, p_batch,
            (a ->> 'quantity')::double precision - v_move,
            coalesce((a ->> 'cost_price')::double precision, 0), v_movement);
          v_allocations := v_allocations || jsonb_build_array(a || jsonb_build_object(
            'movement_id', v_movement,
            'quantity', (a ->> 'quantity')::double precision - v_move));
        END IF;
      END LOOP;
      IF v_moved > 0 THEN
        v_plan := internal.take_line_stock(v_caller, s.sale_id, v_line, v_moved, p_batch, v_taken);
        v_taken := v_plan -> 'taken';
        v_allocations := v_allocations || (v_plan -> 'allocations');
        IF (v_plan ->> 'shortfall')::double precision > 0.000001 THEN
          -- Nowhere else to take it from: that much stays on the overdrawn batch.
          v_movement := extensions.gen_random_uuid()::text;
          PERFORM internal.record_stock_out(v_caller, s.sale_id, v_line, p_batch,
            (v_plan ->> 'shortfall')::double precision, 0, v_movement);
          v_allocations := v_allocations || jsonb_build_array(jsonb_build_object(
            'movement_id', v_movement, 'batch_id', p_batch,
            'quantity', (v_plan ->> 'shortfall')::double precision,
            'cost_price', (SELECT coalesce(cost_price, 0) FROM public.stock_batches
                            WHERE owner_uid = p_owner AND batch_id = p_batch)));
          v_moved := v_moved - (v_plan ->> 'shortfall')::double precision;
        END IF;
        v_excess := v_excess - v_moved;
        v_changed := true;
        v_line := v_line || jsonb_build_object('stock_batch_allocations', v_allocations);
      END IF;
      v_lines := v_lines || jsonb_build_array(v_line);
    END LOOP;
    IF v_changed AND s.holding IS DISTINCT FROM s.lines THEN
      -- A staff edit waits for review: the lines before it hold the stock, in its snapshot.
      UPDATE internal.review_snapshots
         SET snapshot = (snapshot::jsonb || jsonb_build_object('lines', v_lines))::text
       WHERE table_name = 'sales' AND owner_uid = p_owner AND row_key = s.sale_id;
      UPDATE public.sales
         SET pre_edit_snapshot = (coalesce(nullif(btrim(pre_edit_snapshot), ''), '{}')::jsonb
                                  || jsonb_build_object('lines', v_lines))::text,
             updated_at = internal.next_stamp(updated_at)
       WHERE owner_uid = p_owner AND sale_id = s.sale_id;
    ELSIF v_changed THEN
      UPDATE public.sales SET lines = v_lines, updated_at = internal.next_stamp(updated_at)
       WHERE owner_uid = p_owner AND sale_id = s.sale_id;
    END IF;
    -- A sale whose excess found no other batch cannot help further.
    EXIT WHEN NOT v_changed;
  END LOOP;
END $$;

CREATE OR REPLACE FUNCTION internal.reverse_movement(p_caller jsonb, p_sale_id text,
                                                     p_movement text, p_note text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_now timestamptz := now();
BEGIN
  INSERT INTO public.stock_movements (movement_id, owner_uid, item_id, product_name, category,
    movement_type, source_type, source_id, source_line_id, reverses_movement_id, related_batch_id,
    command_uuid, quantity, unit_cost, unit_sale_price, note, occurred_at, created_at, updated_at,
    created_by_user_id, updated_by_user_id)
  SELECT extensions.gen_random_uuid()::text, m.owner_uid, m.item_id, m.product_name, m.category,
         'reversal', 'sale', p_sale_id, m.source_line_id, m.movement_id, m.related_batch_id, '',
         abs(m.quantity), m.unit_cost, m.unit_sale_price, p_note, v_now, v_now, v_now,
         p_caller ->> 'user', p_caller ->> 'user'
    FROM public.stock_movements m
   WHERE m.owner_uid = p_caller ->> 'owner' AND m.movement_id = p_movement
     AND m.movement_type = 'stockOut'
     AND NOT EXISTS (SELECT 1 FROM public.stock_movements r
                      WHERE r.owner_uid = m.owner_uid AND r.movement_type = 'reversal'
                        AND r.reverses_movement_id = m.movement_id);
END $$;

-- Reverses every stock-out movement of the sale not reversed yet; the batches follow when the
-- sale row is written.
CREATE OR REPLACE FUNCTION internal.give_back_sale_stock(p_caller jsonb, p_sale_id text,
                                                         p_note text, p_command text)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_owner text := p_caller ->> 'owner';
  v_now timestamptz := now();
BEGIN
  INSERT INTO public.stock_movements (movement_id, owner_uid, item_id, product_name, category,
    movement_type, source_type, source_id, source_line_id, reverses_movement_id, related_batch_id,
    command_uuid, quantity, unit_cost, unit_sale_price, note, occurred_at, created_at, updated_at,
    created_by_user_id, updated_by_user_id)
  SELECT extensions.gen_random_uuid()::text, v_owner, m.item_id, m.product_name, m.category,
         'reversal', 'sale', p_sale_id, m.source_line_id, m.movement_id, m.related_batch_id,
         p_command, abs(m.quantity), m.unit_cost, m.unit_sale_price, p_note, v_now, v_now, v_now,
         p_caller ->> 'user', p_caller ->> 'user'
    FROM public.stock_movements m
   WHERE m.owner_uid = v_owner AND m.source_type = 'sale' AND m.source_id = p_sale_id
     AND m.movement_type = 'stockOut'
     AND NOT EXISTS (SELECT 1 FROM public.stock_movements r
                      WHERE r.owner_uid = v_owner AND r.movement_type = 'reversal'
                        AND r.reverses_movement_id = m.movement_id);
END $$;

-- Whether a stock line of the list holds less than it sells.
CREATE OR REPLACE FUNCTION internal.lines_short_of_stock(p_lines jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT EXISTS (
    SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_lines) = 'array' THEN p_lines
                                            ELSE '[]'::jsonb END) l
     WHERE jsonb_typeof(l) = 'object' AND coalesce((l ->> 'is_saved')::boolean, false)
       AND NOT coalesce((l ->> 'deleted')::boolean, false)
       AND NOT coalesce((l ->> 'non_inventory')::boolean, false)
       AND jsonb_typeof(l -> 'quantity') = 'number'
       AND (l ->> 'quantity')::double precision
           - coalesce((SELECT sum((a ->> 'quantity')::double precision)
                         FROM jsonb_array_elements(CASE WHEN jsonb_typeof(l -> 'stock_batch_allocations') = 'array'
                                                        THEN l -> 'stock_batch_allocations'
                                                        ELSE '[]'::jsonb END) a
                        WHERE jsonb_typeof(a -> 'quantity') = 'number'), 0) > 0.001)
$$;

-- Whether the cloud holds the sale's stock (no device took it).
CREATE OR REPLACE FUNCTION internal.cloud_holds_stock(p_sale jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT coalesce((p_sale ->> 'cloud_stock_applied')::boolean, false)
         AND NOT coalesce((p_sale ->> 'stock_applied')::boolean, false)
$$;

-- Whether a stock-out of the sale, not reversed, is named by none of its lines' allocations.
CREATE OR REPLACE FUNCTION internal.has_unallocated_stock_out(p_sale public.sales)
RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.stock_movements m
     WHERE m.owner_uid = p_sale.owner_uid AND m.source_id = p_sale.sale_id
       AND m.source_type = 'sale' AND m.movement_type = 'stockOut'
       AND NOT EXISTS (SELECT 1 FROM public.stock_movements r
                        WHERE r.owner_uid = m.owner_uid AND r.movement_type = 'reversal'
                          AND r.reverses_movement_id = m.movement_id)
       AND NOT EXISTS (
         SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_sale.lines) = 'array'
                                                 THEN p_sale.lines ELSE '[]'::jsonb END) l,
                       jsonb_array_elements(CASE WHEN jsonb_typeof(l -> 'stock_batch_allocations') = 'array'
                                                 THEN l -> 'stock_batch_allocations'
                                                 ELSE '[]'::jsonb END) a
          WHERE jsonb_typeof(l) = 'object' AND NOT coalesce((l ->> 'deleted')::boolean, false)
            AND jsonb_typeof(a) = 'object' AND a ->> 'movement_id' = m.movement_id))
$$;

-- Staff lines never carry allocations: only the cloud allocates for them.
CREATE OR REPLACE FUNCTION internal.without_allocations(p_lines jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN jsonb_typeof(p_lines) <> 'array' THEN '[]'::jsonb
              ELSE coalesce((SELECT jsonb_agg(CASE WHEN jsonb_typeof(l) = 'object'
                                                   THEN l || '{"stock_batch_allocations": []}'
                                                   ELSE l END ORDER BY o)
                               FROM jsonb_array_elements(p_lines) WITH ORDINALITY AS e(l, o)),
                            '[]'::jsonb) END
$$;

-- ------------------------------------------------------------------ kept allocations
-- Filled from the stored sales on every load, so a database made before they were kept, or
-- loaded again, starts from what its sales hold.
TRUNCATE internal.sale_stock_allocations, internal.batch_sale_consumption;
INSERT INTO internal.sale_stock_allocations (owner_uid, sale_id, batch_id, quantity)
SELECT s.owner_uid, s.sale_id, a.batch_id, sum(a.quantity)
  FROM public.sales s, internal.sale_allocations(to_jsonb(s)) a
 WHERE NOT coalesce(s.deleted, false)
 GROUP BY s.owner_uid, s.sale_id, a.batch_id;
INSERT INTO internal.batch_sale_consumption (owner_uid, batch_id, quantity)
SELECT owner_uid, batch_id, sum(quantity) FROM internal.sale_stock_allocations
 GROUP BY owner_uid, batch_id;
