-- Procedures of settings, snapshot and delta exchange, balances, stock deltas and resets.

-- The rights under which a staff device makes or changes stock rows itself: buying and adjusting
-- inventory, whose batches and movements the device makes. A right to delete purchases deletes
-- their batches and makes no stock; a sale's stock is the cloud's own to take (see
-- take_sale_stock), so no sales right writes a stock row directly.
CREATE OR REPLACE FUNCTION internal.stock_moving_permissions() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT ARRAY['purchases.create','purchases.update','inventory.update','inventory.adjust']
$$;

-- What a staff device may write through the delta, per table: its conflict key, the permissions
-- of a new row, a changed row and a deletion, and whether only the row's creator may change it.
CREATE TABLE IF NOT EXISTS internal.delta_tables (
  table_name text PRIMARY KEY,
  conflict text[] NOT NULL,
  create_perms text[] NOT NULL,
  update_perms text[] NOT NULL,
  delete_perms text[] NOT NULL,
  creator_only boolean NOT NULL
);
DELETE FROM internal.delta_tables;
INSERT INTO internal.delta_tables VALUES
  ('parties', ARRAY['party_id'], ARRAY['parties.create'], ARRAY['parties.update'],
   ARRAY['parties.delete'], true),
  ('customers', ARRAY['customer_id'], ARRAY['customers.create'], ARRAY['customers.update'],
   ARRAY['customers.delete'], true),
  ('items', ARRAY['item_id'],
   ARRAY['inventory.update','inventory.adjust','purchases.create','purchases.update'],
   ARRAY['inventory.update','inventory.adjust','purchases.create','purchases.update'],
   ARRAY['inventory.update'], false),
  ('purchases', ARRAY['purchase_id'], ARRAY['purchases.create'], ARRAY['purchases.update'],
   ARRAY['purchases.delete'], true),
  ('payments', ARRAY['payment_id'], ARRAY['payments.create'], ARRAY['payments.create'],
   ARRAY['payments.delete'], true),
  ('factory_expenses', ARRAY['factory_expense_id'], ARRAY['expenses.create'],
   ARRAY['expenses.create'], ARRAY['expenses.delete'], true),
  ('employees', ARRAY['employee_id'], ARRAY['employees.create','employees.manage'],
   ARRAY['employees.update','employees.manage'], ARRAY['employees.delete','employees.manage'], true),
  ('attendance_records', ARRAY['attendance_id'], ARRAY['attendance.mark'],
   ARRAY['attendance.mark'], ARRAY['attendance.mark'], false),
  ('employee_salary_months', ARRAY['salary_month_id'], ARRAY['salary.process'],
   ARRAY['salary.process'], ARRAY['salary.process'], false),
  -- Stock rows follow the rights that move stock; a module access only opens a screen.
  ('stock_batches', ARRAY['batch_id'], internal.stock_moving_permissions(),
   internal.stock_moving_permissions(),
   ARRAY['purchases.delete','inventory.update','inventory.adjust'], false),
  ('stock_movements', ARRAY['movement_id'], internal.stock_moving_permissions(),
   internal.stock_moving_permissions(), ARRAY['inventory.update'], false),
  ('item_edit_history', ARRAY['edit_id'],
   ARRAY['inventory.update','inventory.adjust','purchases.create','purchases.update'],
   ARRAY['inventory.update','inventory.adjust','purchases.create','purchases.update'],
   ARRAY['inventory.update'], false);

DROP FUNCTION IF EXISTS internal.is_own_pending_delete(jsonb, text, jsonb, jsonb);

-- Whether a staff caller's row files a pending delete of a record the caller created: the table
-- has the review block, the stored row is live, the row asks for status 1 and its last change is
-- the filing (its time is not past the filing's). Such a row is a request about the record, not a
-- new copy of it: what else it carries is not stored. A row changed after its filing is an edit
-- of a record pending delete and goes by the rules of edits.
CREATE OR REPLACE FUNCTION internal.asks_own_pending_delete(p_caller jsonb, p_old jsonb,
                                                            p_row jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, extensions, internal AS $$
BEGIN
  RETURN p_caller ->> 'kind' = 'staff' AND p_old ? 'review_status'
     AND coalesce(p_old ->> 'created_by_user_id', '') = p_caller ->> 'user'
     AND NOT coalesce((p_old ->> 'deleted')::boolean, false)
     AND NOT coalesce((p_row ->> 'deleted')::boolean, false)
     AND p_row ->> 'review_status' = '1'
     AND coalesce((p_row ->> 'updated_at')::timestamptz <= (p_row ->> 'pending_at')::timestamptz,
                  true);
END $$;

-- Whether a device's row is newer than the stored one: a later time, or the same time from the
-- greater device id; a stored row without a time is always older.
CREATE OR REPLACE FUNCTION internal.delta_row_is_newer(p_row jsonb, p_old jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, internal AS $$
  SELECT p_old ->> 'updated_at' IS NULL
      OR (p_row ->> 'updated_at')::timestamptz > (p_old ->> 'updated_at')::timestamptz
      OR ((p_row ->> 'updated_at')::timestamptz = (p_old ->> 'updated_at')::timestamptz
          AND internal.wins_same_time_tie(p_row, p_old))
$$;

-- Why the caller may not write this stored row, or null when it may: a staff caller changes only
-- rows its rights cover, and on tables kept per creator only the rows it created.
CREATE OR REPLACE FUNCTION internal.row_write_refusal(p_caller jsonb, p_rule internal.delta_tables,
                                                      p_old jsonb, p_deleting boolean)
RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, internal AS $$
BEGIN
  IF p_caller ->> 'kind' <> 'staff' THEN
    RETURN NULL;
  END IF;
  IF p_rule.creator_only
     AND coalesce(p_old ->> 'created_by_user_id', '') <> p_caller ->> 'user' THEN
    RETURN 'review_ownership';
  END IF;
  IF NOT internal.caller_has_any(p_caller,
           CASE WHEN p_deleting THEN p_rule.delete_perms ELSE p_rule.update_perms END) THEN
    RETURN 'permission_denied';
  END IF;
  RETURN NULL;
END $$;

-- Checks and writes one row of a delta for the caller. Answers null when written or skipped,
-- else the refusal reason.
--
-- A staff session's right on the table is checked before its row is compared with the stored
-- one: a row of a table it holds no right on is refused, and nothing about the stored row is
-- noted, touched or said. A row that newer-wins would not apply is skipped, since a staff device
-- sends back rows it merely pulled; when it differs from the stored row, it is named in the answer
-- and the stored row is touched so that the device's next pull brings it back (a row of a table
-- the caller holds a right on, which its pull reads).
--
-- Ordering: every content edit keeps the time its device made it, a staff device's capped at the
-- server's now, so owner and staff edits are compared on the same footing. A staff request (a
-- pending delete, or the edit that starts a review) is filed at the server's time, on the content
-- stored when it arrives; a pending delete never carries content of its own. The review block is
-- the server's: what a staff device sent for it is ignored, so no device can freeze a record or
-- file a review in another's name. An edit review is started only of a record the caller created,
-- when the device asks for one.
CREATE OR REPLACE FUNCTION internal.apply_delta_row(p_caller jsonb, p_rule internal.delta_tables,
                                                    p_row jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  -- Its times read as instants and its stamp bounded by now before any comparison.
  v_row jsonb := internal.client_row(p_rule.table_name, p_row)
                 || jsonb_build_object('owner_uid', p_caller ->> 'owner');
  v_old jsonb;
  v_where text;
  v_deleting boolean;
  v_changes boolean;
  v_refusal text;
  v_staff boolean := p_caller ->> 'kind' = 'staff';
  v_asks_review boolean;
  v_key text;
  v_filed_at timestamptz;
  v_carries_content boolean;
  v_base jsonb;
BEGIN
  SELECT string_agg(format('%I = %L', c, v_row ->> c), ' AND '), string_agg(v_row ->> c, '|')
    INTO v_where, v_key FROM unnest(p_rule.conflict) c;
  IF EXISTS (SELECT 1 FROM unnest(p_rule.conflict) c WHERE coalesce(v_row ->> c, '') = '') THEN
    RETURN 'bad_args';
  END IF;
  IF v_staff THEN
    -- A staff row keeps its device's time, never later than the server's.
    v_row := v_row || jsonb_build_object('updated_at', internal.ts_text(least(
               coalesce((v_row ->> 'updated_at')::timestamptz, now()), now())));
  ELSIF v_row ->> 'updated_at' IS NOT NULL THEN
    -- So does the owner's: no device's clock keeps a later write out.
    v_row := v_row || jsonb_build_object('updated_at', internal.ts_text(least(
               (v_row ->> 'updated_at')::timestamptz, now())));
  END IF;
  EXECUTE format('SELECT to_jsonb(t) FROM public.%I t WHERE %s', p_rule.table_name, v_where)
    INTO v_old;
  IF v_old IS NOT NULL AND v_old ->> 'owner_uid' <> p_caller ->> 'owner' THEN
    RETURN 'forbidden';
  END IF;
  IF v_old IS NULL THEN
    IF NOT internal.caller_has_any(p_caller, p_rule.create_perms) THEN
      RETURN 'permission_denied';
    END IF;
    v_refusal := internal.stock_row_refusal(p_caller, p_rule.table_name, NULL, v_row);
    IF v_refusal IS NOT NULL THEN
      RETURN v_refusal;
    END IF;
    IF v_staff THEN
      -- The creator may later change its own record; the server says who that is. A new record
      -- carries no review block of the device's: a request is the cloud's to file.
      v_row := internal.clear_review(v_row)
               || jsonb_build_object('created_by_user_id', p_caller ->> 'user');
    END IF;
    PERFORM internal.upsert_row(p_rule.table_name, p_rule.conflict, v_row);
    IF v_staff AND p_row ->> 'review_status' = '1'
       AND NOT coalesce((v_row ->> 'deleted')::boolean, false) THEN
      -- A record its device asked to delete before it reached the cloud: the request is filed
      -- on what was just stored.
      EXECUTE format('SELECT to_jsonb(t) - ''server_changed_at'' FROM public.%I t '
                     'WHERE owner_uid = $1 AND %s', p_rule.table_name, v_where)
        INTO v_old USING p_caller ->> 'owner';
      IF v_old ? 'review_status' THEN
        PERFORM internal.upsert_row(p_rule.table_name, p_rule.conflict,
                                    internal.file_pending_delete(p_caller, p_rule.table_name,
                                                                 v_key, v_old, v_row));
      END IF;
    END IF;
    RETURN NULL;
  END IF;

  IF internal.asks_own_pending_delete(p_caller, v_old, v_row) THEN
    -- Filing a pending delete of one's own record needs no permission, as on the device. The
    -- request is filed at its own time; the row's time is its content's, which goes by the rules
    -- of edits. A row stamped with its filing time carries no content of its own.
    v_filed_at := coalesce((v_row ->> 'pending_at')::timestamptz,
                           (v_row ->> 'updated_at')::timestamptz);
    v_carries_content := (v_row ->> 'updated_at')::timestamptz < v_filed_at
                         AND internal.row_content_differs(p_rule.table_name, v_old, v_row);
    IF coalesce((v_old ->> 'review_status')::bigint, 0) = 1 THEN
      -- One already filed stands: its copy sent back passes; content goes by the rules below.
      IF NOT internal.row_content_differs(p_rule.table_name, v_old, v_row) THEN
        RETURN NULL;
      END IF;
      IF NOT v_carries_content
         OR internal.row_write_refusal(p_caller, p_rule, v_old, false) IS NOT NULL THEN
        PERFORM internal.note_row_not_applied(p_rule.table_name, p_rule.conflict, v_old, v_row);
        PERFORM internal.touch_rows_not_applied(p_rule.table_name);
        RETURN NULL;
      END IF;
    ELSIF v_old ->> 'updated_at' IS NULL
       OR v_filed_at > (v_old ->> 'updated_at')::timestamptz THEN
      -- A new one made after the stored row: an edit the device made before it and newer than
      -- the stored content is applied, and the request filed on what the cloud then holds.
      v_base := v_old;
      IF v_carries_content AND internal.delta_row_is_newer(v_row, v_old)
         AND internal.row_write_refusal(p_caller, p_rule, v_old, false) IS NULL THEN
        v_base := (v_row - 'server_changed_at') || jsonb_build_object(
          'created_by_user_id', v_old -> 'created_by_user_id',
          'updated_by_user_id', p_caller ->> 'user',
          'review_status', v_old -> 'review_status',
          'pending_by_user_id', v_old -> 'pending_by_user_id',
          'pending_by_device_name', v_old -> 'pending_by_device_name',
          'pending_at', v_old -> 'pending_at',
          'pre_edit_snapshot', v_old -> 'pre_edit_snapshot');
      END IF;
      PERFORM internal.upsert_row(p_rule.table_name, p_rule.conflict,
                                  internal.file_pending_delete(p_caller, p_rule.table_name, v_key,
                                                               v_base, v_row));
      RETURN NULL;
    ELSE
      PERFORM internal.note_row_not_applied(p_rule.table_name, p_rule.conflict, v_old, v_row);
      PERFORM internal.touch_rows_not_applied(p_rule.table_name);
      RETURN NULL;
    END IF;
  END IF;
  IF v_staff AND NOT internal.caller_has_any(p_caller,
                       p_rule.create_perms || p_rule.update_perms || p_rule.delete_perms) THEN
    RETURN 'permission_denied';
  END IF;

  v_deleting := coalesce((v_row ->> 'deleted')::boolean, false)
                AND NOT coalesce((v_old ->> 'deleted')::boolean, false);
  v_changes := v_deleting OR (NOT coalesce((v_old ->> 'deleted')::boolean, false)
               AND internal.delta_row_is_newer(v_row, v_old));
  IF NOT v_changes THEN
    -- Not applied: the device is told, and the stored row goes back in its next pull (a staff
    -- device sends back rows it merely pulled; those are the same and pass unnoted).
    PERFORM internal.note_row_not_applied(p_rule.table_name, p_rule.conflict, v_old, v_row);
    PERFORM internal.touch_rows_not_applied(p_rule.table_name);
    RETURN NULL;
  END IF;
  v_refusal := coalesce(internal.row_write_refusal(p_caller, p_rule, v_old, v_deleting),
                        internal.stock_row_refusal(p_caller, p_rule.table_name, v_old, v_row));
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  IF v_staff THEN
    v_row := v_row || jsonb_build_object('created_by_user_id', v_old -> 'created_by_user_id');
    -- Only the owner completes a deletion of a reviewable record: staff file a pending delete,
    -- stamped by the server.
    IF v_old ? 'review_status' AND v_deleting THEN
      v_row := internal.file_pending_delete(p_caller, p_rule.table_name, v_key, v_old, v_row);
    ELSIF v_old ? 'review_status' AND v_row ->> 'review_status' = '1'
          AND coalesce((v_old ->> 'review_status')::bigint, 0) <> 1
          AND coalesce(v_old ->> 'created_by_user_id', '') = p_caller ->> 'user' THEN
      -- Its own record, edited after it filed a pending delete of it: the edit, then the request
      -- filed on it.
      v_row := internal.file_pending_delete(p_caller, p_rule.table_name, v_key,
                 v_row || jsonb_build_object('review_status', v_old -> 'review_status',
                                             'pre_edit_snapshot', v_old -> 'pre_edit_snapshot'),
                 v_row);
    ELSE
      v_asks_review := coalesce((v_row ->> 'review_status')::bigint, 0) = 2;
      -- Its device's time and a microsecond: the server sets fields of its own (the review
      -- block, who wrote it), so the stored row must read as newer than the device's copy, or
      -- that device would never take it; an edit made later on any device still wins.
      v_row := v_row || jsonb_build_object('updated_by_user_id', p_caller ->> 'user',
                 'updated_at', internal.ts_text((v_row ->> 'updated_at')::timestamptz
                                                + interval '1 microsecond'));
      IF v_old ? 'review_status' THEN
        v_row := v_row || jsonb_build_object(
          'review_status', v_old -> 'review_status',
          'pending_by_user_id', v_old -> 'pending_by_user_id',
          'pending_by_device_name', v_old -> 'pending_by_device_name',
          'pending_at', v_old -> 'pending_at',
          'pre_edit_snapshot', v_old -> 'pre_edit_snapshot');
        IF coalesce((v_old ->> 'review_status')::bigint, 0) = 1 AND NOT v_asks_review
           AND NOT internal.row_content_differs(p_rule.table_name,
                     coalesce(nullif(btrim(v_old ->> 'pre_edit_snapshot'), ''), '{}')::jsonb
                       || jsonb_build_object('owner_uid', v_old -> 'owner_uid'), v_old) THEN
          -- A pending delete standing on the stored content stands on this edit now, which
          -- needed no review: a restore keeps it.
          v_row := v_row || jsonb_build_object('pre_edit_snapshot',
                     internal.clear_review(v_row - 'server_changed_at')::text);
        END IF;
        -- A pending delete stands over a later pending edit: its content applies under it, and
        -- a restore still brings back what the delete kept.
        IF v_asks_review AND coalesce((v_old ->> 'review_status')::bigint, 0) NOT IN (1, 2)
           AND coalesce(v_old ->> 'created_by_user_id', '') = p_caller ->> 'user' THEN
          -- A request, filed at the server's time; the stored row becomes the snapshot (the row
          -- trigger takes it), so a copy that missed the owner's edits reverts none of them.
          v_row := v_row || jsonb_build_object('review_status', 2,
                     'pending_by_user_id', p_caller ->> 'user',
                     'pending_by_device_name', v_old -> 'created_by_device_name',
                     'pending_at', internal.ts_text(now()), 'pre_edit_snapshot', NULL,
                     'updated_at', internal.ts_text(internal.next_stamp(
                                     (v_old ->> 'updated_at')::timestamptz)));
        END IF;
      END IF;
    END IF;
  END IF;
  PERFORM internal.upsert_row(p_rule.table_name, p_rule.conflict, v_row);
  RETURN NULL;
END $$;

-- It acts for the caller's owner, and names a refused row by its own key (the owner is the
-- caller's and not part of what the device knows the row by).
CREATE OR REPLACE FUNCTION public.push_owner_delta(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_actor_user_id',
                                            args ->> 'p_token');
  v_rule internal.delta_tables;
  v_key text;
  v_row jsonb;
  v_reason text;
  v_refused_table text;
  v_refused_key text;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(args -> 'p_changes') IS DISTINCT FROM 'object' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF internal.device_missed_reset(v_caller ->> 'owner') THEN
    RETURN internal.refuse('stale_device');
  END IF;
  -- A staff device writes only while its session's device holds the user's slot.
  IF v_caller ->> 'kind' = 'staff'
     AND internal.device_slot_lost(v_caller, internal.session_device(v_caller)) THEN
    RETURN internal.refuse('slot_revoked');
  END IF;
  FOR v_key IN SELECT jsonb_object_keys(args -> 'p_changes') LOOP
    SELECT * INTO v_rule FROM internal.delta_tables WHERE table_name = v_key;
    IF NOT FOUND OR jsonb_typeof(args -> 'p_changes' -> v_key) <> 'array' THEN
      RETURN internal.refuse('bad_args');
    END IF;
  END LOOP;
  PERFORM set_config('quorvane.acting_owner', v_caller ->> 'owner', true);
  IF v_caller ->> 'kind' = 'staff' THEN
    PERFORM set_config('quorvane.staff_write', 'on', true);
  END IF;
  -- Parent tables first, so a refusal leaves nothing half-written: the whole call is one
  -- transaction and a refusal raises to undo it.
  FOR v_rule IN SELECT * FROM internal.delta_tables ORDER BY table_name LOOP
    CONTINUE WHEN NOT (args -> 'p_changes') ? v_rule.table_name;
    FOR v_row IN SELECT * FROM jsonb_array_elements(args -> 'p_changes' -> v_rule.table_name) LOOP
      IF jsonb_typeof(v_row) <> 'object' THEN
        v_reason := 'bad_args';
      ELSE
        v_reason := internal.apply_delta_row(v_caller, v_rule, v_row);
      END IF;
      IF v_reason IS NOT NULL THEN
        -- The refusal names the row, so the device can leave it out and send the rest.
        RAISE EXCEPTION USING ERRCODE = 'QV001', MESSAGE = v_reason, DETAIL = v_rule.table_name,
          HINT = CASE WHEN jsonb_typeof(v_row) = 'object' THEN
                   (SELECT string_agg(coalesce(v_row ->> c, ''), '|')
                      FROM unnest(v_rule.conflict) c WHERE c <> 'owner_uid')
                 ELSE '' END;
      END IF;
    END LOOP;
  END LOOP;
  PERFORM set_config('quorvane.staff_write', 'off', true);
  PERFORM set_config('quorvane.acting_owner', '', true);
  -- Rows newer-wins did not apply are named, so the device knows they were not stored.
  RETURN jsonb_build_object('ok', true, 'server_ts', internal.ts_text(internal.safe_server_ts()))
         || internal.rows_not_applied_answer();
EXCEPTION WHEN SQLSTATE 'QV001' THEN
  GET STACKED DIAGNOSTICS v_refused_table = PG_EXCEPTION_DETAIL, v_refused_key = PG_EXCEPTION_HINT;
  PERFORM set_config('quorvane.staff_write', 'off', true);
  PERFORM set_config('quorvane.acting_owner', '', true);
  RETURN internal.refuse(SQLERRM)
         || jsonb_build_object('table', v_refused_table, 'key', v_refused_key);
END $$;

-- ------------------------------------------------------------------ settings
-- The settings row of the caller's business, written by newer-wins. Its times are the sender's,
-- never later than the server's (an owner's as a staff device's), so no device's clock can keep
-- a later write out. The answer says whether the row was stored ("applied"): a write newer-wins
-- dropped is not, and its device takes the cloud's copy.
CREATE OR REPLACE FUNCTION public.upsert_owner_settings(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_actor_user_id',
                                            args ->> 'p_token');
  v_row jsonb;
  v_applied boolean;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(args -> 'p_settings') IS DISTINCT FROM 'object' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF NOT internal.caller_has_any(v_caller, ARRAY['settings.edit']) THEN
    RETURN internal.refuse('permission_denied');
  END IF;
  v_row := internal.client_row('user_settings', args -> 'p_settings')
           || jsonb_build_object('owner_uid', v_caller ->> 'owner');
  IF v_caller ->> 'kind' = 'staff' THEN
    -- The app lock belongs to the owner; a staff device never changes it.
    v_row := v_row - 'app_lock_enabled' - 'app_lock_timeout' - 'app_lock_hash' - 'app_lock_salt'
                   - 'app_lock_kdf' - 'app_lock_iterations' - 'app_lock_updated_at'
                   - 'app_lock_recovery_hash' - 'app_lock_recovery_salt';
  END IF;
  v_row := v_row || jsonb_build_object('updated_at', internal.ts_text(least(
             coalesce((v_row ->> 'updated_at')::timestamptz, now()), now())));
  IF v_row ->> 'app_lock_updated_at' IS NOT NULL THEN
    v_row := v_row || jsonb_build_object('app_lock_updated_at', internal.ts_text(least(
               (v_row ->> 'app_lock_updated_at')::timestamptz, now())));
  END IF;
  PERFORM internal.upsert_row('user_settings', ARRAY['owner_uid'], v_row);
  -- The row guard notes a dropped write whose content differs from the stored row's.
  v_applied := NOT coalesce(internal.rows_not_applied_answer() -> 'not_applied' ? 'user_settings',
                            false);
  RETURN jsonb_build_object('ok', true, 'applied', v_applied);
END $$;

CREATE OR REPLACE FUNCTION public.pull_owner_settings(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_token_user_id',
                                            args ->> 'p_token');
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN jsonb_build_object('ok', true, 'settings', internal.settings_for(v_caller));
END $$;

-- ------------------------------------------------------------------ snapshot
-- The snapshot's lists in their order, with the key each list is paged by, the rights any one
-- of which opens the list to a staff session (null: every session), and for the access lists the
-- rows a staff session without a right to manage users or roles still needs: its own user, role,
-- role permissions and overrides ($5 its user id, $6 its role id).
DROP FUNCTION IF EXISTS internal.snapshot_lists();
CREATE FUNCTION internal.snapshot_lists() RETURNS TABLE (list_order int, list_name text,
                                                         page_key text, open_with text[],
                                                         own_rows text)
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT * FROM (VALUES
    (1, 'parties', 'x.party_id', ARRAY['parties.view','parties.create','parties.update',
        'purchases.view','purchases.create','purchases.update','payments.view','payments.create'],
        NULL),
    (2, 'customers', 'x.customer_id', ARRAY['customers.view','customers.create',
        'customers.update','sales.view','sales.create','sales.update','customer_payments.view',
        'customer_payments.create'], NULL),
    (3, 'items', 'x.item_id', ARRAY['inventory.view','inventory.update','inventory.adjust',
        'stock_batches.view','sales.view','sales.create','sales.update','purchases.view',
        'purchases.create','purchases.update'], NULL),
    (4, 'purchases', 'x.purchase_id', ARRAY['purchases.view','purchases.create',
        'purchases.update','purchases.delete'], NULL),
    (5, 'sales', 'x.sale_id', ARRAY['sales.view','sales.create','sales.update','sales.delete'],
        NULL),
    (6, 'payments', 'x.payment_id', ARRAY['payments.view','payments.create','payments.delete'],
        NULL),
    (7, 'factory_expenses', 'x.factory_expense_id', ARRAY['expenses.view','expenses.create',
        'expenses.delete'], NULL),
    (8, 'customer_payment_entries', 'x.payment_id', ARRAY['customer_payments.view',
        'customer_payments.create','customers.view','sales.view'], NULL),
    (9, 'employees', 'x.employee_id', ARRAY['employees.view','employees.create',
        'employees.update','employees.delete','employees.manage','attendance.view',
        'attendance.mark','salary.view','salary.process'], NULL),
    (10, 'attendance_records', 'x.attendance_id', ARRAY['attendance.view','attendance.mark',
        'employees.manage','salary.view','salary.process'], NULL),
    (11, 'employee_salary_months', 'x.salary_month_id', ARRAY['salary.view','salary.process',
        'employees.manage'], NULL),
    (12, 'stock_batches', 'x.batch_id', ARRAY['stock_batches.view','inventory.view',
        'inventory.update','inventory.adjust','purchases.create','purchases.update',
        'purchases.delete','sales.create','sales.update','sales.delete'], NULL),
    (13, 'stock_movements', 'x.movement_id', ARRAY['stock_batches.view','inventory.view',
        'inventory.update','inventory.adjust','purchases.create','purchases.update',
        'purchases.delete','sales.create','sales.update','sales.delete'], NULL),
    (14, 'customer_item_prices', 'x.customer_key || ''|'' || x.item_id', ARRAY['sales.view',
        'sales.create','sales.update','customers.view','customers.create','customers.update'],
        NULL),
    (15, 'item_edit_history', 'x.edit_id', ARRAY['inventory.view','inventory.update',
        'inventory.adjust'], NULL),
    (16, 'party_balance_entries', 'x.party_id', ARRAY['parties.view','parties.create',
        'parties.update','purchases.view','purchases.create','purchases.update','payments.view',
        'payments.create'], NULL),
    (17, 'qr_login_tokens', 'x.token_id', ARRAY['admin.manage_users','settings.manage_users'],
        NULL),
    (18, 'roles', 'x.id', NULL, 'x.id = $6'),
    (19, 'app_users', 'x.user_id', NULL, 'x.user_id = $5'),
    (20, 'role_permissions', 'x.id', NULL, 'x.role_id = $6'),
    (21, 'user_permission_overrides', 'x.id', NULL, 'x.user_id = $5'))
    AS l(p, n, k, o, r)
$$;

-- The rights that let a staff session see every access record rather than its own.
CREATE OR REPLACE FUNCTION internal.manages_access(p_perms text[]) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT p_perms && ARRAY['admin.manage_users','admin.manage_roles','settings.manage_users',
                          'settings.manage_roles']
$$;

-- The owner's settings row as the caller may read it: a staff device gets the app-lock verifier
-- only while the lock is on, since only then does its lock screen check it.
CREATE OR REPLACE FUNCTION internal.settings_for(p_caller jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT CASE WHEN p_caller ->> 'kind' = 'staff' AND NOT coalesce(s.app_lock_enabled, false)
              THEN to_jsonb(s) - 'app_lock_hash' - 'app_lock_salt' - 'app_lock_recovery_hash'
                               - 'app_lock_recovery_salt'
              ELSE to_jsonb(s) END
    FROM public.user_settings s WHERE s.owner_uid = p_caller ->> 'owner'
$$;

-- Every list of the owner changed since the cursor. A row counts as changed when its own time or
-- the server's write time is at or after the cursor, so rows written late are not lost.
-- With "p_page_size" the reply holds at most that many rows, in list order and key order within
-- a list, from the place "p_page_after" ({"list", "key"}) names, and "next_page" names where the
-- next page starts (null after the last). Without it, every list comes in one reply.
CREATE OR REPLACE FUNCTION public.pull_owner_snapshot(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_token_user_id',
                                            args ->> 'p_token');
  v_since timestamptz;
  v_owner text;
  v_result jsonb;
  v_rows jsonb;
  v_page_size int;
  v_left int;
  v_after_list text := args -> 'p_page_after' ->> 'list';
  v_after_key text := args -> 'p_page_after' ->> 'key';
  v_after_position int := 0;
  v_count int;
  v_last_key text;
  v_perms text[];
  v_own_user text;
  v_own_role text;
  v_closed jsonb := '[]'::jsonb;
  l record;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  -- A staff session reads only the lists its rights open, and of the access records only its
  -- own unless it manages users or roles.
  IF v_caller ->> 'kind' = 'staff' THEN
    v_perms := internal.staff_permissions(v_caller ->> 'owner', v_caller ->> 'user');
    IF NOT internal.manages_access(v_perms) THEN
      v_own_user := v_caller ->> 'user';
      SELECT role_id INTO v_own_role FROM public.app_users
       WHERE owner_uid = v_caller ->> 'owner' AND user_id = v_own_user;
      v_own_role := coalesce(v_own_role, '');
    END IF;
  END IF;
  BEGIN
    v_since := internal.client_instant(nullif(args ->> 'p_since', ''), 'p_since');
    v_page_size := nullif(args ->> 'p_page_size', '')::int;
  EXCEPTION WHEN others THEN
    RETURN internal.refuse('bad_args');
  END;
  IF v_page_size IS NOT NULL AND v_page_size < 1 THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF v_after_list IS NOT NULL THEN
    SELECT list_order INTO v_after_position FROM internal.snapshot_lists()
     WHERE list_name = v_after_list;
    IF NOT FOUND OR v_after_key IS NULL THEN
      RETURN internal.refuse('bad_args');
    END IF;
  END IF;
  -- Every page names the lists closed to the session, so that a device drops what an earlier,
  -- broader session pulled of them.
  IF v_perms IS NOT NULL THEN
    SELECT coalesce(jsonb_agg(list_name ORDER BY list_order), '[]'::jsonb) INTO v_closed
      FROM internal.snapshot_lists() WHERE open_with IS NOT NULL AND NOT (v_perms && open_with);
  END IF;
  v_owner := v_caller ->> 'owner';
  v_result := jsonb_build_object('ok', true,
                                 'server_ts', internal.ts_text(internal.safe_server_ts()),
                                 'closed_lists', v_closed);
  v_left := v_page_size;
  FOR l IN SELECT * FROM internal.snapshot_lists() WHERE list_order >= v_after_position
           ORDER BY list_order LOOP
    IF v_perms IS NOT NULL AND l.open_with IS NOT NULL AND NOT (v_perms && l.open_with) THEN
      v_result := v_result || jsonb_build_object(l.list_name, '[]'::jsonb);
      CONTINUE;
    END IF;
    IF v_page_size IS NULL THEN
      EXECUTE format('SELECT coalesce(jsonb_agg(internal.row_json(to_jsonb(x))), ''[]''::jsonb) '
                     'FROM public.%I x WHERE x.owner_uid = $1 '
                     'AND ($2::timestamptz IS NULL OR x.updated_at >= $2 OR x.server_changed_at >= $2) '
                     'AND ($5::text IS NULL OR %s)',
                     l.list_name, coalesce(l.own_rows, 'true'))
        INTO v_rows USING v_owner, v_since, NULL::text, NULL::int, v_own_user, v_own_role;
    ELSE
      EXIT WHEN v_left = 0;
      EXECUTE format('SELECT coalesce(jsonb_agg(r.j ORDER BY r.k), ''[]''::jsonb), count(*), '
                     'max(r.k) FROM (SELECT internal.row_json(to_jsonb(x)) AS j, '
                     '(%s) COLLATE "C" AS k FROM public.%I x WHERE x.owner_uid = $1 '
                     'AND ($2::timestamptz IS NULL OR x.updated_at >= $2 OR x.server_changed_at >= $2) '
                     'AND ($3::text IS NULL OR (%s) COLLATE "C" > $3 COLLATE "C") '
                     'AND ($5::text IS NULL OR %s) '
                     'ORDER BY 2 LIMIT $4) r', l.page_key, l.list_name, l.page_key,
                     coalesce(l.own_rows, 'true'))
        INTO v_rows, v_count, v_last_key
        USING v_owner, v_since,
              CASE WHEN l.list_order = v_after_position THEN v_after_key END, v_left,
              v_own_user, v_own_role;
      v_left := v_left - v_count;
      IF v_left = 0 THEN
        v_result := v_result || jsonb_build_object('next_page',
                      jsonb_build_object('list', l.list_name, 'key', v_last_key));
      END IF;
    END IF;
    v_result := v_result || jsonb_build_object(l.list_name, v_rows);
  END LOOP;
  IF v_page_size IS NOT NULL AND NOT v_result ? 'next_page' THEN
    v_result := v_result || jsonb_build_object('next_page', NULL);
  END IF;
  v_result := v_result || jsonb_build_object('user_settings', internal.settings_for(v_caller));
  RETURN v_result;
END $$;

-- ------------------------------------------------------------------ party balances
CREATE OR REPLACE FUNCTION internal.replace_party_balances(p_owner text, p_rows jsonb) RETURNS jsonb
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
BEGIN
  IF jsonb_typeof(p_rows) IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  DELETE FROM public.party_balance_entries WHERE owner_uid = p_owner;
  INSERT INTO public.party_balance_entries (owner_uid, party_id, party_name, balance, updated_at)
  SELECT DISTINCT ON (pid) p_owner, pid, pid, bal, upd
    FROM (SELECT btrim(coalesce(e.j ->> 'party_id', e.j ->> 'party_name')) AS pid,
                 coalesce((e.j ->> 'balance')::double precision, 0) AS bal,
                 coalesce(internal.client_stamp(e.j ->> 'updated_at', 'updated_at'), now()) AS upd,
                 e.ord
            FROM jsonb_array_elements(p_rows) WITH ORDINALITY AS e(j, ord)
           WHERE jsonb_typeof(e.j) = 'object') s
   WHERE coalesce(pid, '') <> ''
   ORDER BY pid, upd DESC, ord DESC;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.replace_party_balance_entries(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.owner_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN internal.replace_party_balances(v_caller ->> 'owner', args -> 'p_rows');
END $$;

CREATE OR REPLACE FUNCTION public.replace_party_balance_entries_for_qr(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_actor_user_id',
                                            args ->> 'p_token');
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF NOT internal.caller_has_any(v_caller, ARRAY['purchases.create','purchases.update',
       'purchases.delete','payments.create','payments.delete']) THEN
    RETURN internal.refuse('permission_denied');
  END IF;
  RETURN internal.replace_party_balances(v_caller ->> 'owner', args -> 'p_rows');
END $$;

-- ------------------------------------------------------------------ stock deltas
-- The sales whose stock an owner's device has applied in the cloud, so that a device which
-- applied a sale's delta and crashed before it marked the sale cannot take the stock twice.
CREATE TABLE IF NOT EXISTS internal.applied_stock_sales (
  owner_uid text NOT NULL,
  sale_id text NOT NULL,
  applied_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (owner_uid, sale_id)
);

-- ------------------------------------------------------------------ item deltas
-- An owner device's delta for a product with batches would count its sale twice (its batches,
-- pushed before, already hold it): that product's quantity is settled from its batches instead.
CREATE OR REPLACE FUNCTION internal.apply_item_deltas(p_owner text, p_deltas jsonb) RETURNS integer
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  d jsonb;
  v_applied integer := 0;
  v_key text;
BEGIN
  FOR d IN SELECT * FROM jsonb_array_elements(coalesce(p_deltas, '[]'::jsonb)) LOOP
    CONTINUE WHEN jsonb_typeof(d) <> 'object' OR coalesce(btrim(d ->> 'item_name'), '') = ''
                  OR jsonb_typeof(d -> 'delta') <> 'number';
    v_key := internal.item_key(d ->> 'item_name');
    IF internal.has_batches(p_owner, v_key) THEN
      PERFORM internal.settle_items(p_owner, ARRAY[v_key]);
      v_applied := v_applied + 1;
      CONTINUE;
    END IF;
    UPDATE public.items
       SET quantity = coalesce(quantity, 0) + (d ->> 'delta')::double precision,
           updated_at = internal.next_stamp(updated_at)
     WHERE owner_uid = p_owner AND NOT coalesce(deleted, false)
       AND internal.item_key(name) = v_key;
    IF FOUND THEN
      v_applied := v_applied + 1;
    END IF;
  END LOOP;
  RETURN v_applied;
END $$;

-- "p_sales" [{"sale_id", "deltas"}] applies each sale once; without it, "p_deltas" is applied
-- as sent.
CREATE OR REPLACE FUNCTION public.apply_stock_deltas(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.owner_caller(args);
  v_owner text;
  s jsonb;
  v_applied integer := 0;
  v_sale text;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  v_owner := v_caller ->> 'owner';
  IF jsonb_typeof(args -> 'p_sales') = 'array' THEN
    FOR s IN SELECT * FROM jsonb_array_elements(args -> 'p_sales') LOOP
      v_sale := nullif(btrim(s ->> 'sale_id'), '');
      CONTINUE WHEN jsonb_typeof(s) <> 'object' OR v_sale IS NULL
                    OR jsonb_typeof(s -> 'deltas') <> 'array';
      INSERT INTO internal.applied_stock_sales (owner_uid, sale_id) VALUES (v_owner, v_sale)
      ON CONFLICT DO NOTHING;
      CONTINUE WHEN NOT FOUND;
      v_applied := v_applied + internal.apply_item_deltas(v_owner, s -> 'deltas');
    END LOOP;
    RETURN jsonb_build_object('ok', true, 'applied', v_applied);
  END IF;
  IF jsonb_typeof(args -> 'p_deltas') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  v_applied := internal.apply_item_deltas(v_owner, args -> 'p_deltas');
  RETURN jsonb_build_object('ok', true, 'applied', v_applied);
END $$;

-- ------------------------------------------------------------------ reset
CREATE OR REPLACE FUNCTION public.mark_owner_reset(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.owner_caller(args);
  v_at timestamptz := now();
  t text;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  -- The device deletes table by table before it marks; whatever a failed attempt left behind
  -- goes here, in the marker's own transaction, so a marker never stands beside old rows.
  FOREACH t IN ARRAY ARRAY['employee_salary_months','attendance_records','parties','customers',
    'items','purchases','sales','payments','factory_expenses','customer_payment_entries',
    'employees','stock_movements','stock_batches','item_edit_history','party_balance_entries',
    'user_settings','processed_commands','business_mutations','role_permissions',
    'user_permission_overrides','qr_login_tokens','app_users','roles','permissions']
  LOOP
    EXECUTE format('DELETE FROM public.%I WHERE owner_uid = $1', t) USING v_caller ->> 'owner';
  END LOOP;
  -- The cloud's own bookkeeping of the business goes with it.
  FOREACH t IN ARRAY ARRAY['cloud_stock_batches','sale_stock_allocations',
    'batch_sale_consumption','applied_stock_sales','review_snapshots']
  LOOP
    EXECUTE format('DELETE FROM internal.%I WHERE owner_uid = $1', t) USING v_caller ->> 'owner';
  END LOOP;
  INSERT INTO public.user_meta (owner_uid, last_reset_at, updated_at)
  VALUES (v_caller ->> 'owner', v_at, v_at)
  ON CONFLICT (owner_uid) DO UPDATE SET last_reset_at = v_at, updated_at = v_at;
  RETURN jsonb_build_object('ok', true, 'last_reset_at', internal.ts_text(v_at));
END $$;

CREATE OR REPLACE FUNCTION public.get_owner_reset_marker(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_actor_user_id',
                                            args ->> 'p_token', false);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN jsonb_build_object('ok', true, 'last_reset_at',
    (SELECT internal.ts_text(last_reset_at) FROM public.user_meta
      WHERE owner_uid = v_caller ->> 'owner'));
END $$;
