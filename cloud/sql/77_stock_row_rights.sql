-- A staff device's stock rows beyond the rights on their tables: stock follows the record that
-- moved it. The buying rights change only the stock of purchases the caller may change itself
-- (those it created: another's purchase it may not edit, so neither its batches), while the
-- adjusting rights take stock from any batch, as a lowered item quantity does on the device. A
-- movement of an inventory adjustment needs an adjusting right, and a reversal needs the right of
-- the movement it reverses, so no right reaches stock through an undo. A sale's stock is the
-- cloud's own, and its movements change no figure it derives.

-- The purchase a batch's or movement's source names ("<purchase>" or "<purchase>::<line>"), or
-- null when the source is no purchase.
CREATE OR REPLACE FUNCTION internal.stock_source_purchase(p_row jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN coalesce(p_row ->> 'source_type', 'purchase') = 'purchase'
              THEN nullif(btrim(split_part(coalesce(p_row ->> 'source_id', ''), '::', 1)), '') END
$$;

-- Why a staff caller holding only buying rights may not write this stock row of a purchase, or
-- null: a purchase another user created is that user's (review_ownership), as the purchase is.
CREATE OR REPLACE FUNCTION internal.purchase_stock_refusal(p_caller jsonb, p_row jsonb)
RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, public, internal AS $$
  SELECT 'review_ownership'
    FROM public.purchases p
   WHERE p.owner_uid = p_caller ->> 'owner'
     AND p.purchase_id = internal.stock_source_purchase(p_row)
     AND coalesce(p.created_by_user_id, '') <> p_caller ->> 'user'
$$;

-- Whether the caller holds a right that adjusts inventory: such a caller takes stock from any
-- batch, as a lowered item quantity does on the device.
CREATE OR REPLACE FUNCTION internal.adjusts_inventory(p_caller jsonb) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, internal AS $$
  SELECT internal.caller_has_any(p_caller, ARRAY['inventory.update', 'inventory.adjust'])
$$;

-- Why a staff caller may not write this batch (the stored row, when there is one, and the row
-- sent), or null. Without an adjusting right a batch is changed as its purchase is: only by the
-- purchase's creator; a batch of no purchase the cloud holds, only by the batch's creator.
CREATE OR REPLACE FUNCTION internal.staff_batch_refusal(p_caller jsonb, p_old jsonb, p_row jsonb)
RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, internal AS $$
BEGIN
  IF internal.adjusts_inventory(p_caller) THEN
    RETURN NULL;
  END IF;
  IF p_old IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM public.purchases p
                      WHERE p.owner_uid = p_caller ->> 'owner'
                        AND p.purchase_id = internal.stock_source_purchase(p_old))
     AND coalesce(p_old ->> 'created_by_user_id', '') <> p_caller ->> 'user' THEN
    RETURN 'review_ownership';
  END IF;
  RETURN coalesce(internal.purchase_stock_refusal(p_caller, p_old),
                  internal.purchase_stock_refusal(p_caller, p_row));
END $$;

-- Why a staff caller may not write this movement, or null: the rights of what it records, and
-- for a reversal of the movement it reverses (when the cloud holds that one). An inventory
-- adjustment needs an adjusting right; without one, a purchase's movement is its creator's, as
-- the purchase is. Other movements need only the table's rights.
CREATE OR REPLACE FUNCTION internal.staff_movement_refusal(p_caller jsonb, p_row jsonb)
RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, internal AS $$
DECLARE
  v_subject jsonb := p_row;
  v_reversed jsonb;
BEGIN
  IF p_row ->> 'movement_type' = 'reversal'
     AND coalesce(btrim(p_row ->> 'reverses_movement_id'), '') <> '' THEN
    SELECT to_jsonb(m) INTO v_reversed FROM public.stock_movements m
     WHERE m.owner_uid = p_caller ->> 'owner'
       AND m.movement_id = btrim(p_row ->> 'reverses_movement_id');
    v_subject := coalesce(v_reversed, p_row);
  END IF;
  IF internal.adjusts_inventory(p_caller) THEN
    RETURN NULL;
  END IF;
  IF v_subject ->> 'movement_type' IN ('adjustmentIn', 'adjustmentOut')
     OR v_subject ->> 'source_type' IN ('manualItem', 'adjustment') THEN
    RETURN 'permission_denied';
  END IF;
  IF v_subject ->> 'source_type' = 'purchase' THEN
    RETURN internal.purchase_stock_refusal(p_caller, v_subject);
  END IF;
  RETURN NULL;
END $$;

-- Why a staff caller may not write this stock row, or null; other tables and the owner pass.
CREATE OR REPLACE FUNCTION internal.stock_row_refusal(p_caller jsonb, p_table text, p_old jsonb,
                                                      p_row jsonb) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, public, internal AS $$
BEGIN
  IF p_caller ->> 'kind' <> 'staff' THEN
    RETURN NULL;
  END IF;
  IF p_table = 'stock_batches' THEN
    RETURN internal.staff_batch_refusal(p_caller, p_old, p_row);
  END IF;
  IF p_table = 'stock_movements' THEN
    RETURN coalesce(CASE WHEN p_old IS NOT NULL
                         THEN internal.staff_movement_refusal(p_caller, p_old) END,
                    internal.staff_movement_refusal(p_caller, p_row));
  END IF;
  RETURN NULL;
END $$;
