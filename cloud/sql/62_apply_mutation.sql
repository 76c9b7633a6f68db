-- The business mutation procedure: idempotent on the command uuid, re-checks the caller, the
-- permission of the kind, the review rule for staff and the device slot, applies what has no
-- other road to the cloud and records the command.

CREATE TABLE IF NOT EXISTS internal.mutation_kinds (
  kind text PRIMARY KEY,
  perms text[] NOT NULL
);
DELETE FROM internal.mutation_kinds;
INSERT INTO internal.mutation_kinds VALUES
  ('sale.save', ARRAY['sales.create','sales.update']),
  ('sale.delete', ARRAY['sales.delete']),
  ('sale.review', ARRAY[]::text[]),
  ('purchase.save', ARRAY['purchases.create','purchases.update']),
  ('purchase.delete', ARRAY['purchases.delete']),
  ('purchase.inventory.apply_line',
    ARRAY['purchases.create','purchases.update','purchases.delete']),
  ('payment.save', ARRAY['payments.create']),
  ('payment.delete', ARRAY['payments.delete']),
  ('party.create', ARRAY['parties.create']),
  ('party.update', ARRAY['parties.update']),
  ('party.delete', ARRAY['parties.delete']),
  ('customer.create', ARRAY['customers.create']),
  ('customer.retail.create', ARRAY['customers.create']),
  ('customer.update', ARRAY['customers.update']),
  ('customer.delete', ARRAY['customers.delete']),
  ('customer_payment.create', ARRAY['customer_payments.create']),
  ('inventory.item.create', ARRAY['inventory.update']),
  ('inventory.item.update', ARRAY['inventory.update']),
  ('inventory.item.delete', ARRAY['inventory.adjust']),
  ('party.review', ARRAY[]::text[]),
  ('payment.review', ARRAY[]::text[]),
  ('purchase.review', ARRAY[]::text[]),
  ('customer.review', ARRAY[]::text[]),
  ('customer_payment.review', ARRAY[]::text[]),
  ('expense.review', ARRAY[]::text[]),
  ('inventory.item.review', ARRAY[]::text[]);

CREATE OR REPLACE FUNCTION internal.mutation_refusal(p_reason text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT jsonb_build_object('ok', false, 'status', 'rejected', 'reason', p_reason)
$$;

CREATE OR REPLACE FUNCTION internal.clear_review(p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT p_row || jsonb_build_object('review_status', 0, 'pending_by_user_id', NULL,
    'pending_by_device_name', NULL, 'pending_at', NULL, 'pre_edit_snapshot', NULL)
$$;

-- What a decision brings back of a kept copy: its content only. Who made or wrote the record
-- and who filed the request stay as stored, and a stock figure is derived from the batches, never
-- copied (an item's quantity is settled after the decision).
CREATE OR REPLACE FUNCTION internal.kept_content(p_table text, p_kept jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT p_kept - 'server_changed_at' - 'created_by_user_id' - 'created_by_device_id'
         - 'created_by_device_name' - 'updated_by_user_id' - 'updated_by_device_id'
         - 'pending_by_user_id' - 'pending_by_device_name'
         - CASE WHEN p_table = 'items' THEN 'quantity' ELSE '' END
$$;

-- ------------------------------------------------------------------ the sale commands
-- Why a sale's content cannot be stored, else null: more lines than any sale the program makes,
-- or, from a staff device, an item name or category longer than the item form takes.
CREATE OR REPLACE FUNCTION internal.sale_content_refusal(p_caller jsonb, p_row jsonb)
RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE
    WHEN jsonb_typeof(p_row -> 'lines') = 'array'
         AND jsonb_array_length(p_row -> 'lines') > internal.setting_int('sale_max_lines', 500)
      THEN 'too_many_lines'
    WHEN p_caller ->> 'kind' = 'staff' AND jsonb_typeof(p_row -> 'lines') = 'array'
         AND EXISTS (SELECT 1 FROM jsonb_array_elements(p_row -> 'lines') l
                      WHERE jsonb_typeof(l) = 'object'
                        AND greatest(char_length(l ->> 'item_name'), char_length(l ->> 'category'))
                            > internal.setting_int('item_name_max_chars', 100))
      THEN 'name_too_long'
  END
$$;

-- The name of the device a staff session writes from: the name the device sent (in the sale's
-- audit block, else in the command), else the one its slot was claimed with.
CREATE OR REPLACE FUNCTION internal.staff_device_name(p_caller jsonb, p_payload jsonb)
RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  RETURN left(coalesce(nullif(btrim(p_payload -> 'sale' ->> 'created_by_device_name'), ''),
                       nullif(btrim(p_payload -> 'device' ->> 'name'), ''),
                       (SELECT nullif(btrim(d.device_name), '') FROM public.user_devices d
                         WHERE d.user_id = p_caller ->> 'user'
                           AND d.device_id = internal.session_device(p_caller))), 100);
END $$;

-- The kept pre-edit snapshot of a sale waiting for an edit review.
CREATE OR REPLACE FUNCTION internal.kept_sale_snapshot(p_sale public.sales) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT coalesce((SELECT snapshot FROM internal.review_snapshots
                    WHERE table_name = 'sales' AND owner_uid = p_sale.owner_uid
                      AND row_key = p_sale.sale_id),
                  nullif(btrim(p_sale.pre_edit_snapshot), ''))
$$;

-- Whether a staff save sends the stored sale again (a command resent under a new id): the same
-- content, the cloud's own fields aside (its stock bookkeeping, the audit and review blocks). A
-- field of the sale the save leaves out is the stored one. Lines are stored as sent, so a line
-- that leaves out a value its stored line holds (other than the ones the cloud adds when it
-- takes the stock) changes the sale.
CREATE OR REPLACE FUNCTION internal.sale_save_repeats(p_sale public.sales, p_row jsonb)
RETURNS boolean
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_cloud_fields text[] := ARRAY['lines', 'stock_applied', 'cloud_stock_applied',
                                 'created_by_device_id', 'created_by_device_name'];
  v_stored jsonb := to_jsonb(p_sale) - v_cloud_fields;
  v_stored_lines jsonb := coalesce(to_jsonb(p_sale) -> 'lines', '[]'::jsonb);
  v_sent_lines jsonb := coalesce(p_row -> 'lines', v_stored_lines);
BEGIN
  IF internal.row_content_differs('sales', v_stored, p_row - v_cloud_fields)
     OR jsonb_typeof(v_sent_lines) <> 'array'
     OR jsonb_array_length(v_sent_lines) <> jsonb_array_length(v_stored_lines) THEN
    RETURN false;
  END IF;
  -- Each line as sent, its fields as the stored line holds them (the cloud adds its stock's).
  RETURN NOT EXISTS (
    SELECT 1 FROM jsonb_array_elements(v_sent_lines) WITH ORDINALITY AS n(line, o)
      JOIN jsonb_array_elements(v_stored_lines) WITH ORDINALITY AS x(line, o) USING (o)
     WHERE jsonb_typeof(n.line) <> 'object' OR jsonb_typeof(x.line) <> 'object'
        OR EXISTS (SELECT 1 FROM jsonb_each(n.line - 'stock_batch_allocations') f
                    WHERE nullif(nullif(f.value, 'null'::jsonb), '""'::jsonb)
                          IS DISTINCT FROM nullif(nullif(x.line -> f.key, 'null'::jsonb),
                                                  '""'::jsonb))
        OR EXISTS (SELECT 1 FROM jsonb_each(x.line - 'stock_batch_allocations' - 'item_id'
                                            - 'non_inventory') f
                    WHERE NOT n.line ? f.key
                      AND nullif(nullif(f.value, 'null'::jsonb), '""'::jsonb) IS NOT NULL));
END $$;

-- "sale.save": a staff device's new sale takes its stock here, or is refused whole with
-- "insufficient_stock" and stays on the device. A staff edit of an existing sale waits for the
-- owner's review and moves no stock until the owner decides. A staff sale carries the user and
-- the device its session is bound to, with the name the device sent.
CREATE OR REPLACE FUNCTION internal.apply_sale_save(p_caller jsonb, p_payload jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_row jsonb := p_payload -> 'sale';
  s public.sales;
  v_staff boolean := p_caller ->> 'kind' = 'staff';
  v_refusal text;
  v_device text;
  v_device_name text;
  v_deleting boolean;
BEGIN
  IF jsonb_typeof(v_row) IS DISTINCT FROM 'object' OR coalesce(v_row ->> 'sale_id', '') = '' THEN
    RETURN 'bad_args';
  END IF;
  v_refusal := internal.sale_content_refusal(p_caller, v_row);
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  IF v_staff THEN
    v_device := coalesce(internal.session_device(p_caller),
                         nullif(btrim(v_row ->> 'created_by_device_id'), ''),
                         nullif(btrim(p_payload -> 'device' ->> 'id'), ''));
    v_device_name := internal.staff_device_name(p_caller, p_payload);
  END IF;
  -- Its times are read as instants (a text that names none refuses the save) and its stamp is
  -- bounded by now before any comparison.
  v_row := internal.client_row('sales', v_row)
           || jsonb_build_object('owner_uid', p_caller ->> 'owner');
  -- The owner's sale keeps its device's time, never later than the server's, as a staff one does
  -- below: no device's clock keeps a later write out.
  IF NOT v_staff AND v_row ->> 'updated_at' IS NOT NULL THEN
    v_row := v_row || jsonb_build_object('updated_at', internal.ts_text(least(
               (v_row ->> 'updated_at')::timestamptz, now())));
  END IF;
  v_deleting := coalesce((v_row ->> 'deleted')::boolean, false);
  -- A sale id is taken by one command at a time: a second save of a new sale, sent under another
  -- command id (a device resending before the first answer came), waits here for the first to
  -- commit and then finds the sale stored, so it is an edit and takes no stock of its own.
  PERFORM pg_advisory_xact_lock(hashtextextended(
    'sale:' || (p_caller ->> 'owner') || ':' || (v_row ->> 'sale_id'), 0));
  SELECT * INTO s FROM public.sales
   WHERE owner_uid = p_caller ->> 'owner' AND sale_id = v_row ->> 'sale_id';
  IF FOUND THEN
    IF s.owner_uid <> p_caller ->> 'owner' THEN
      RETURN 'forbidden';
    END IF;
    IF NOT internal.caller_has_any(p_caller, ARRAY['sales.update']) THEN
      RETURN 'permission_denied';
    END IF;
    -- A save that deletes is a deletion: it needs the delete right.
    IF v_deleting AND NOT coalesce(s.deleted, false)
       AND NOT internal.caller_has_any(p_caller, ARRAY['sales.delete']) THEN
      RETURN 'permission_denied';
    END IF;
    IF v_staff THEN
      IF coalesce(s.created_by_user_id, '') <> p_caller ->> 'user' THEN
        RETURN 'review_ownership';
      END IF;
      -- A save sent again changes nothing, so it asks for no review.
      IF NOT v_deleting AND internal.sale_save_repeats(s, v_row) THEN
        RETURN NULL;
      END IF;
      -- One review at a time: a sale waiting for a decision takes no other kind of request
      -- (a pending delete filed again changes nothing; a second edit replaces the first).
      IF NOT coalesce(s.deleted, false) AND coalesce(s.review_status, 0) = 1 THEN
        RETURN CASE WHEN v_deleting THEN NULL ELSE 'review_pending' END;
      END IF;
      IF v_deleting AND NOT coalesce(s.deleted, false) AND coalesce(s.review_status, 0) = 2 THEN
        RETURN 'review_pending';
      END IF;
      IF v_deleting AND NOT coalesce(s.deleted, false) THEN
        -- Only the owner completes a deletion; staff file it for review.
        PERFORM internal.upsert_row('sales', ARRAY['sale_id'],
          internal.staff_pending_delete(p_caller, to_jsonb(s), jsonb_build_object(
            'pending_by_device_name', v_device_name, 'updated_by_device_id', v_device)));
        RETURN NULL;
      END IF;
      -- The review names its caller, and its time is never later than the server's: no device
      -- can freeze the sale against the owner or file it in another's name. The stock flags and
      -- allocations are the cloud's: the edited lines hold no stock until the owner decides. The
      -- audit block of who made the sale is the stored one, and what a revert brings back is the
      -- cloud's own snapshot (the row before the first edit), never one the device sent.
      v_row := v_row || jsonb_build_object('created_by_user_id', s.created_by_user_id,
                 'created_by_device_id', s.created_by_device_id,
                 'created_by_device_name', s.created_by_device_name,
                 'updated_by_user_id', p_caller ->> 'user', 'updated_by_device_id', v_device,
                 'pending_by_user_id', p_caller ->> 'user',
                 'pre_edit_snapshot', CASE WHEN coalesce(s.review_status, 0) = 2
                                           THEN internal.kept_sale_snapshot(s) END,
                 'stock_applied', coalesce(s.stock_applied, false),
                 'cloud_stock_applied', coalesce(s.cloud_stock_applied, false),
                 'lines', internal.without_allocations(v_row -> 'lines'),
                 'updated_at', internal.ts_text(least((v_row ->> 'updated_at')::timestamptz, now())));
      -- A staff change to an existing sale always waits for the owner's review, filed at the
      -- server's time (what tells the owner's later decision from an edit made before it).
      v_row := v_row || jsonb_build_object('review_status', 2,
                 'pending_by_user_id', p_caller ->> 'user',
                 'pending_by_device_name', v_device_name);
      v_row := v_row || jsonb_build_object('pending_at', internal.ts_text(
                 CASE WHEN coalesce(s.review_status, 0) = 2 AND s.pending_at IS NOT NULL
                      THEN s.pending_at ELSE now() END));
      -- The server stamps the change on its own, also when the device filed the review itself:
      -- the row must count as newer than the stored one on every device, whatever the staff
      -- device's clock said, or the newer-wins check would drop a change reported as applied.
      v_row := v_row || jsonb_build_object('updated_at', internal.ts_text(greatest(
                 internal.next_stamp(s.updated_at), (v_row ->> 'updated_at')::timestamptz)));
    END IF;
  ELSE
    IF NOT internal.caller_has_any(p_caller, ARRAY['sales.create']) THEN
      RETURN 'permission_denied';
    END IF;
    IF v_staff THEN
      v_row := v_row || jsonb_build_object('created_by_user_id', p_caller ->> 'user',
                 'created_by_device_id', v_device, 'created_by_device_name', v_device_name,
                 'updated_by_user_id', p_caller ->> 'user', 'updated_by_device_id', v_device,
                 'review_status', 0, 'pending_by_user_id', NULL, 'pending_by_device_name', NULL,
                 'pending_at', NULL, 'pre_edit_snapshot', NULL,
                 'updated_at', internal.ts_text(least(
                   coalesce((v_row ->> 'updated_at')::timestamptz, now()), now())));
      IF NOT v_deleting THEN
        v_row := internal.take_sale_stock(p_caller, v_row, '');
      END IF;
    END IF;
  END IF;
  PERFORM internal.upsert_row('sales', ARRAY['sale_id'], v_row);
  RETURN NULL;
END $$;

-- What is left to do for a sale already deleted (the owner's device may push the deleted row
-- before its delete command, and a decision may come from a device that still shows the request):
-- the stock the cloud took goes back, and a review request still standing ends, stamped so every
-- device takes it. Nothing else of the sale changes.
CREATE OR REPLACE FUNCTION internal.settle_deleted_sale(p_caller jsonb, s public.sales)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
BEGIN
  IF internal.cloud_holds_stock(to_jsonb(s)) THEN
    PERFORM internal.give_back_sale_stock(p_caller, s.sale_id,
                                          'Sale deleted; reversing stock-out movements', '');
  END IF;
  IF coalesce(s.review_status, 0) <> 0 OR s.pending_by_user_id IS NOT NULL
     OR s.pending_at IS NOT NULL OR coalesce(btrim(s.pre_edit_snapshot), '') <> '' THEN
    UPDATE public.sales
       SET review_status = 0, pending_by_user_id = NULL, pending_by_device_name = NULL,
           pending_at = NULL, pre_edit_snapshot = NULL,
           updated_at = internal.next_stamp(s.updated_at)
     WHERE owner_uid = s.owner_uid AND sale_id = s.sale_id;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION internal.apply_sale_delete(p_caller jsonb, p_payload jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  s public.sales;
BEGIN
  SELECT * INTO s FROM public.sales
   WHERE owner_uid = p_caller ->> 'owner' AND sale_id = p_payload ->> 'saleId' FOR UPDATE;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF p_caller ->> 'kind' = 'staff' THEN
    IF coalesce(s.created_by_user_id, '') <> p_caller ->> 'user' THEN
      RETURN 'review_ownership';
    END IF;
    -- A sale whose edit waits for review takes no delete request until the owner decides.
    IF NOT coalesce(s.deleted, false) AND coalesce(s.review_status, 0) = 2 THEN
      RETURN 'review_pending';
    END IF;
    -- Only the owner completes a deletion; staff file it for review.
    IF NOT coalesce(s.deleted, false) AND coalesce(s.review_status, 0) <> 1 THEN
      PERFORM internal.upsert_row('sales', ARRAY['sale_id'],
        internal.staff_pending_delete(p_caller, to_jsonb(s), jsonb_build_object(
          'pending_by_device_name', internal.staff_device_name(p_caller, p_payload),
          'updated_by_device_id', internal.session_device(p_caller))));
    END IF;
    RETURN NULL;
  END IF;
  -- The stock the cloud took goes back, also when the owner's device pushed the deleted row
  -- before this command arrived; so does a review request the delete overtook.
  IF coalesce(s.deleted, false) THEN
    PERFORM internal.settle_deleted_sale(p_caller, s);
    RETURN NULL;
  END IF;
  IF internal.cloud_holds_stock(to_jsonb(s)) THEN
    PERFORM internal.give_back_sale_stock(p_caller, s.sale_id,
                                          'Sale deleted; reversing stock-out movements', '');
  END IF;
  UPDATE public.sales
     SET deleted = true, deleted_at = now(), updated_at = internal.next_stamp(s.updated_at),
         review_status = 0, pending_by_user_id = NULL, pending_by_device_name = NULL,
         pending_at = NULL, pre_edit_snapshot = NULL,
         payments = (SELECT coalesce(jsonb_agg(CASE WHEN coalesce((p ->> 'deleted')::boolean, false)
                                                    THEN p
                                                    ELSE p || jsonb_build_object('deleted', true,
                                                      'deleted_at', internal.ts_text(now()),
                                                      'updated_at', internal.ts_text(now())) END),
                                     '[]'::jsonb)
                       FROM jsonb_array_elements(coalesce(payments, '[]'::jsonb)) p)
   WHERE owner_uid = s.owner_uid AND sale_id = s.sale_id;
  RETURN NULL;
END $$;

-- "sale.review": staff may only file a pending change on their own sale; the owner decides. A
-- decision on a sale whose stock no device took moves its stock here: an approved delete gives
-- it back; an edit kept by approval (or by a reject that keeps it) gives back what the lines
-- before it took and takes the new lines' stock.
CREATE OR REPLACE FUNCTION internal.apply_sale_review(p_caller jsonb, p_payload jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  s public.sales;
  v_action text := p_payload ->> 'action';
  v_row jsonb;
  v_snapshot text;
  v_now text := internal.ts_text(now());
  v_stamp text;
  v_retake boolean := false;
  v_device_name text;
BEGIN
  SELECT * INTO s FROM public.sales
   WHERE owner_uid = p_caller ->> 'owner' AND sale_id = btrim(p_payload ->> 'saleId') FOR UPDATE;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  v_stamp := internal.ts_text(internal.next_stamp(s.updated_at));
  IF s.owner_uid <> p_caller ->> 'owner' THEN
    RETURN 'forbidden';
  END IF;
  IF p_caller ->> 'kind' = 'staff' THEN
    IF v_action NOT IN ('pendingDelete', 'pendingEdit') THEN
      RETURN 'permission_denied';
    END IF;
    IF coalesce(s.created_by_user_id, '') <> p_caller ->> 'user' THEN
      RETURN 'review_ownership';
    END IF;
  END IF;
  -- A decision on a deleted sale has nothing left to decide: the owner's delete ended the
  -- request. Bringing back the kept copy would revive the sale and name stock-outs the delete
  -- reversed.
  IF coalesce(s.deleted, false) THEN
    IF p_caller ->> 'kind' <> 'staff' THEN
      PERFORM internal.settle_deleted_sale(p_caller, s);
    END IF;
    RETURN NULL;
  END IF;
  v_row := to_jsonb(s) - 'server_changed_at';
  IF p_caller ->> 'kind' = 'staff' THEN
    v_device_name := internal.staff_device_name(p_caller, p_payload);
  END IF;
  v_device_name := coalesce(v_device_name, s.created_by_device_name);
  CASE v_action
    WHEN 'pendingDelete' THEN
      IF s.deleted OR s.review_status = 1 THEN
        RETURN NULL;
      END IF;
      -- One review at a time: an edit waiting for review keeps its stock and its snapshot.
      IF coalesce(s.review_status, 0) = 2 THEN
        RETURN 'review_pending';
      END IF;
      v_row := v_row || jsonb_build_object('review_status', 1, 'pending_by_user_id', p_caller ->> 'user',
                 'pending_by_device_name', v_device_name, 'pending_at', v_now,
                 'updated_at', v_stamp);
    WHEN 'pendingEdit' THEN
      IF s.deleted THEN
        RETURN NULL;
      END IF;
      IF coalesce(s.review_status, 0) = 1 THEN
        RETURN 'review_pending';
      END IF;
      IF coalesce(s.review_status, 0) <> 2 THEN
        v_row := v_row || jsonb_build_object('review_status', 2,
                   'pending_by_user_id', p_caller ->> 'user',
                   'pending_by_device_name', v_device_name, 'pending_at', v_now);
      END IF;
      v_row := v_row || jsonb_build_object('updated_at', v_stamp);
    WHEN 'confirmDelete' THEN
      IF internal.cloud_holds_stock(to_jsonb(s)) THEN
        PERFORM internal.give_back_sale_stock(p_caller, s.sale_id,
                                              'Sale deleted; reversing stock-out movements', '');
      END IF;
      v_row := internal.clear_review(v_row) || jsonb_build_object('deleted', true,
                 'deleted_at', v_now, 'updated_at', v_stamp,
                 'payments', (SELECT coalesce(jsonb_agg(CASE WHEN coalesce((p ->> 'deleted')::boolean, false)
                                 THEN p ELSE p || jsonb_build_object('deleted', true,
                                   'deleted_at', v_now, 'updated_at', v_stamp) END), '[]'::jsonb)
                                FROM jsonb_array_elements(coalesce(s.payments, '[]'::jsonb)) p));
    WHEN 'confirmEdit', 'restore' THEN
      -- The owner's device pushes the sale's row, review cleared, before it replays this
      -- decision: what tells an edit to take stock for is lines that hold less than they sell.
      -- Lines that sell less than their stock-outs took (an edit to 0, a line removed) give
      -- the rest back with reversals, as the same retake.
      v_retake := NOT coalesce(s.deleted, false) AND NOT coalesce(s.stock_applied, false)
                  AND (internal.lines_short_of_stock(s.lines)
                       OR (internal.cloud_holds_stock(to_jsonb(s))
                           AND internal.has_unallocated_stock_out(s)));
      v_row := internal.clear_review(v_row) || jsonb_build_object('updated_at', v_stamp);
    WHEN 'revert' THEN
      SELECT snapshot INTO v_snapshot FROM internal.review_snapshots
       WHERE table_name = 'sales' AND owner_uid = s.owner_uid AND row_key = s.sale_id;
      v_snapshot := coalesce(v_snapshot, nullif(btrim(s.pre_edit_snapshot), ''));
      IF v_snapshot IS NULL OR jsonb_typeof(v_snapshot::jsonb) <> 'object' THEN
        RETURN 'snapshot_unavailable';
      END IF;
      v_row := internal.clear_review(v_row || internal.kept_content('sales', v_snapshot::jsonb))
               || jsonb_build_object('sale_id', s.sale_id, 'owner_uid', s.owner_uid,
                                     'updated_at', v_stamp);
    ELSE
      RETURN 'bad_args';
  END CASE;
  PERFORM set_config('quorvane.review_decision', 'on', true);
  IF v_retake THEN
    -- The lines before the edit give their stock back first, so the kept lines can use it.
    PERFORM internal.give_back_sale_stock(p_caller, s.sale_id,
                                          'Sale edited; reversing previous stock-out movements', '');
    v_row := v_row || jsonb_build_object('lines', internal.without_allocations(v_row -> 'lines'),
                                         'cloud_stock_applied', false);
    PERFORM internal.upsert_row('sales', ARRAY['sale_id'], v_row);
    v_row := internal.take_sale_stock(p_caller, v_row, '');
  END IF;
  PERFORM internal.upsert_row('sales', ARRAY['sale_id'], v_row);
  PERFORM set_config('quorvane.review_decision', 'off', true);
  RETURN NULL;
END $$;

-- The review kinds other than "sale.review": the payload names the entity by its id. The id
-- must name a row of the caller's owner, made by the caller when the caller is staff.
-- Records are looked up within the caller's owner: another owner's row of the same id is none of
-- the caller's business and no obstacle to it.
--
-- A staff "pendingDelete" is the request itself, filed here on the content the cloud holds (the
-- device's row, which may follow, carries content only). The owner's "restore", "confirmEdit"
-- and "revert" are the decisions that end a request; a plain row never does. A restore of a
-- pending delete and a revert bring back what the request kept, the last content the owner
-- approved or wrote; a confirmed edit keeps the content.
CREATE OR REPLACE FUNCTION internal.apply_entity_review(p_caller jsonb, p_kind text,
                                                        p_payload jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_table text;
  v_key_column text;
  v_id_key text;
  v_id text;
  v_old jsonb;
  v_row jsonb;
  v_status bigint;
  v_action text := p_payload ->> 'action';
  v_kept text;
BEGIN
  SELECT table_name, key_column, payload_key INTO v_table, v_key_column, v_id_key
    FROM internal.review_kinds WHERE kind = p_kind AND kind <> 'sale.review';
  IF v_table IS NULL THEN
    RETURN NULL;
  END IF;
  v_id := nullif(btrim(p_payload ->> v_id_key), '');
  IF v_id IS NULL THEN
    RETURN 'bad_args';
  END IF;
  EXECUTE format('SELECT to_jsonb(t) - ''server_changed_at'' FROM public.%I t '
                 'WHERE owner_uid = $2 AND %I = $1 FOR UPDATE', v_table, v_key_column)
    INTO v_old USING v_id, p_caller ->> 'owner';
  IF v_old IS NULL THEN
    -- Not in the cloud yet (a staff device sends its rows after its commands): acknowledged.
    RETURN NULL;
  END IF;
  IF p_caller ->> 'kind' = 'staff' AND coalesce(v_old ->> 'created_by_user_id', '') <> p_caller ->> 'user' THEN
    RETURN 'review_ownership';
  END IF;
  v_status := coalesce((v_old ->> 'review_status')::bigint, 0);
  IF coalesce((v_old ->> 'deleted')::boolean, false) THEN
    RETURN NULL;
  END IF;
  IF v_action = 'pendingDelete' THEN
    IF v_status <> 1 THEN
      PERFORM internal.upsert_row(v_table, ARRAY[v_key_column], internal.file_pending_delete(
        p_caller, v_table, v_id, v_old, jsonb_build_object('pending_by_device_name',
          coalesce(nullif(btrim(p_payload -> 'device' ->> 'name'), ''),
                   v_old ->> 'created_by_device_name'),
          'updated_by_device_id', coalesce(p_payload -> 'device' ->> 'id',
                                           v_old ->> 'updated_by_device_id'))));
    END IF;
    RETURN NULL;
  END IF;
  IF p_caller ->> 'kind' = 'staff' THEN
    RETURN NULL;
  END IF;
  IF v_action NOT IN ('restore', 'confirmEdit', 'revert') OR v_status NOT IN (1, 2) THEN
    RETURN NULL;
  END IF;
  v_row := v_old;
  IF v_action = 'revert' OR (v_action = 'restore' AND v_status = 1) THEN
    IF v_status = 2 THEN
      SELECT snapshot INTO v_kept FROM internal.review_snapshots
       WHERE table_name = v_table AND owner_uid = v_old ->> 'owner_uid' AND row_key = v_id;
    END IF;
    v_kept := coalesce(v_kept, nullif(btrim(v_old ->> 'pre_edit_snapshot'), ''));
    IF v_kept IS NOT NULL AND jsonb_typeof(v_kept::jsonb) = 'object' THEN
      v_row := v_old || (internal.kept_content(v_table, v_kept::jsonb) - 'updated_at' - 'deleted'
                         - 'deleted_at' - 'owner_uid' - v_key_column);
    END IF;
  END IF;
  v_row := internal.clear_review(v_row) || jsonb_build_object('updated_at',
             internal.ts_text(internal.next_stamp((v_old ->> 'updated_at')::timestamptz)));
  PERFORM set_config('quorvane.review_decision', 'on', true);
  PERFORM internal.upsert_row(v_table, ARRAY[v_key_column], v_row);
  PERFORM set_config('quorvane.review_decision', 'off', true);
  IF v_table = 'items' THEN
    -- A name brought back may be another product's: the item holds what its batches hold.
    PERFORM internal.settle_items(v_old ->> 'owner_uid', ARRAY(
      SELECT DISTINCT k FROM unnest(ARRAY[internal.item_key(v_old ->> 'name'),
                                          internal.item_key(v_row ->> 'name')]) k
       WHERE internal.has_batches(v_old ->> 'owner_uid', k)));
  END IF;
  RETURN NULL;
END $$;

-- "customer_payment.create": a staff device sends customer payment entries nowhere else; a
-- payment is looked up within the caller's owner.
CREATE OR REPLACE FUNCTION internal.apply_customer_payment(p_caller jsonb, p_payload jsonb)
RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  IF p_caller ->> 'kind' <> 'staff' THEN
    RETURN NULL;
  END IF;
  IF coalesce(p_payload ->> 'paymentId', '') = '' OR jsonb_typeof(p_payload -> 'amount') <> 'number' THEN
    RETURN 'bad_args';
  END IF;
  IF EXISTS (SELECT 1 FROM public.customer_payment_entries
              WHERE owner_uid = p_caller ->> 'owner' AND payment_id = p_payload ->> 'paymentId') THEN
    RETURN NULL;
  END IF;
  INSERT INTO public.customer_payment_entries (payment_id, owner_uid, customer_id, customer_name,
    date, amount, method, created_at, updated_at, deleted, created_by_user_id,
    created_by_device_id, created_by_device_name, updated_by_user_id, updated_by_device_id)
  VALUES (p_payload ->> 'paymentId', p_caller ->> 'owner', p_payload ->> 'customerId',
    (SELECT name FROM public.customers WHERE customer_id = p_payload ->> 'customerId'
        AND owner_uid = p_caller ->> 'owner'),
    now(), (p_payload ->> 'amount')::double precision, 'cash', now(), now(), false,
    p_caller ->> 'user', p_payload -> 'device' ->> 'id', p_payload -> 'device' ->> 'name',
    p_caller ->> 'user', p_payload -> 'device' ->> 'id');
  RETURN NULL;
END $$;

-- A staff session's writes are checked against the device its session is bound to, never the
-- device the payload names; a command is stored only when its payload is within the cap and, for
-- a review, the caller may file it; commands are kept per owner.
CREATE OR REPLACE FUNCTION public.apply_mutation(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_uuid text := nullif(btrim(args ->> 'p_uuid'), '');
  v_kind text := args ->> 'p_kind';
  v_payload jsonb := args -> 'p_payload';
  v_caller jsonb;
  v_rule internal.mutation_kinds;
  v_done public.processed_commands;
  v_device text;
  v_reason text;
  v_result jsonb := jsonb_build_object('ok', true, 'status', 'applied');
BEGIN
  IF jsonb_typeof(v_payload) IS DISTINCT FROM 'object' OR v_uuid IS NULL THEN
    RETURN internal.mutation_refusal('bad_args');
  END IF;
  IF octet_length(v_payload::text) > internal.setting_int('mutation_payload_max_bytes', 262144)
     OR octet_length(coalesce(args -> 'p_base_revision', 'null'::jsonb)::text)
        > internal.setting_int('mutation_payload_max_bytes', 262144) THEN
    RETURN internal.mutation_refusal('payload_too_large');
  END IF;
  v_caller := internal.resolve_caller(args ->> 'p_owner', args ->> 'p_actor_user_id',
                                      v_payload ->> 'qr_token');
  IF v_caller IS NULL THEN
    RETURN internal.mutation_refusal('forbidden');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('mutation:' || (v_caller ->> 'owner') || ':' || v_uuid));
  SELECT * INTO v_done FROM public.processed_commands
   WHERE owner_uid = v_caller ->> 'owner' AND command_uuid = v_uuid;
  IF FOUND THEN
    RETURN coalesce(v_done.result, v_result) || jsonb_build_object('duplicate', true);
  END IF;
  SELECT * INTO v_rule FROM internal.mutation_kinds WHERE kind = v_kind;
  IF NOT FOUND THEN
    RETURN internal.mutation_refusal('unknown_kind');
  END IF;
  v_device := CASE WHEN v_caller ->> 'kind' = 'staff' THEN internal.session_device(v_caller)
                   ELSE v_payload -> 'device' ->> 'id' END;
  IF internal.device_slot_lost(v_caller, v_device) THEN
    RETURN internal.mutation_refusal('slot_revoked');
  END IF;
  IF NOT internal.caller_has_any(v_caller, v_rule.perms)
     OR NOT internal.may_file_review(v_caller, v_kind, v_payload) THEN
    RETURN internal.mutation_refusal('permission_denied');
  END IF;
  PERFORM set_config('quorvane.acting_owner', v_caller ->> 'owner', true);
  IF v_caller ->> 'kind' = 'staff' THEN
    PERFORM set_config('quorvane.staff_write', 'on', true);
  END IF;
  v_reason := CASE v_kind
    WHEN 'sale.save' THEN internal.apply_sale_save(v_caller, v_payload)
    WHEN 'sale.delete' THEN internal.apply_sale_delete(v_caller, v_payload)
    WHEN 'sale.review' THEN internal.apply_sale_review(v_caller, v_payload)
    WHEN 'customer_payment.create' THEN internal.apply_customer_payment(v_caller, v_payload)
    ELSE internal.apply_entity_review(v_caller, v_kind, v_payload) END;
  PERFORM set_config('quorvane.staff_write', 'off', true);
  IF v_reason IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'QV002', MESSAGE = v_reason;
  END IF;
  INSERT INTO public.business_mutations (command_uuid, owner_uid, actor_user_id, kind, payload,
                                         base_revision)
  VALUES (v_uuid, v_caller ->> 'owner', v_caller ->> 'user', v_kind, v_payload - 'qr_token',
          args -> 'p_base_revision');
  INSERT INTO public.processed_commands (command_uuid, owner_uid, actor_user_id, kind, result)
  VALUES (v_uuid, v_caller ->> 'owner', v_caller ->> 'user', v_kind, v_result);
  PERFORM set_config('quorvane.acting_owner', '', true);
  RETURN v_result;
EXCEPTION WHEN SQLSTATE 'QV002' THEN
  PERFORM set_config('quorvane.acting_owner', '', true);
  RETURN internal.mutation_refusal(SQLERRM);
END $$;
