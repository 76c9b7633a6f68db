-- Third round of hardening: business records keyed within their owner, sign-in guessing bounded
-- per account, login-token sessions that end with their token, and a command log that only a
-- session with a right on the command's records can grow.

-- ------------------------------------------------------------------ business-record keys
-- Record ids come from the devices, so a key without the owner lets another tenant who learns an
-- id take it first. Each business table is keyed by (owner_uid, id) as the access tables are; the
-- gateway widens an upsert naming the id alone to this key, and internal.upsert_row does the same.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES ('sales', 'sale_id'), ('purchases', 'purchase_id'),
    ('factory_expenses', 'factory_expense_id'), ('customers', 'customer_id'),
    ('customer_payment_entries', 'payment_id'), ('parties', 'party_id'),
    ('payments', 'payment_id'), ('items', 'item_id'), ('item_edit_history', 'edit_id'),
    ('stock_batches', 'batch_id'), ('stock_movements', 'movement_id'),
    ('employees', 'employee_id'), ('attendance_records', 'attendance_id'),
    ('employee_salary_months', 'salary_month_id'), ('processed_commands', 'command_uuid'),
    ('business_mutations', 'command_uuid')) AS v(tbl, key_column)
  LOOP
    IF NOT EXISTS (
         SELECT 1 FROM pg_index i
          WHERE i.indrelid = format('public.%I', r.tbl)::regclass AND i.indisprimary
            AND (SELECT attnum FROM pg_attribute
                  WHERE attrelid = i.indrelid AND attname = 'owner_uid') = ANY (i.indkey)) THEN
      EXECUTE format('ALTER TABLE public.%I DROP CONSTRAINT IF EXISTS %I', r.tbl, r.tbl || '_pkey');
      EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I PRIMARY KEY (owner_uid, %I)',
                     r.tbl, r.tbl || '_pkey', r.key_column);
    END IF;
  END LOOP;
END $$;

-- A role permission's id is unique within its owner only.
DROP INDEX IF EXISTS public.role_permissions_id_key;
CREATE UNIQUE INDEX IF NOT EXISTS role_permissions_owner_id_key
  ON public.role_permissions (owner_uid, id);

-- The conflict columns of an upsert, widened by the owner where the table's key is scoped to it
-- and the columns name the rest of that key (callers name the id alone).
CREATE OR REPLACE FUNCTION internal.owner_scoped_conflict(p_table text, p_conflict text[])
RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE WHEN 'owner_uid' = ANY (p_conflict) OR NOT ('owner_uid' = ANY (k.cols))
                   OR NOT (k.cols <@ (p_conflict || 'owner_uid'::text)
                           AND (p_conflict || 'owner_uid'::text) <@ k.cols)
              THEN p_conflict
              ELSE 'owner_uid'::text || p_conflict END
    FROM (SELECT array_agg(a.attname::text) AS cols
            FROM pg_index i
            JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
           WHERE i.indrelid = format('public.%I', p_table)::regclass AND i.indisprimary) k
$$;

-- Upserts one row into a synced table with its conflict key; only the row's own keys that are
-- columns of the table are written.
CREATE OR REPLACE FUNCTION internal.upsert_row(p_table text, p_conflict text[], p_row jsonb)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_cols text[];
  v_set text;
  v_conflict text[] := internal.owner_scoped_conflict(p_table, p_conflict);
BEGIN
  SELECT array_agg(a.attname::text ORDER BY a.attnum) INTO v_cols
    FROM pg_attribute a
   WHERE a.attrelid = format('public.%I', p_table)::regclass AND a.attnum > 0
     AND NOT a.attisdropped AND p_row ? a.attname::text
     AND a.attname NOT IN ('server_changed_at');
  IF v_cols IS NULL THEN
    RETURN;
  END IF;
  SELECT string_agg(format('%I = EXCLUDED.%I', c, c), ', ') INTO v_set
    FROM unnest(v_cols) c WHERE NOT (c = ANY (v_conflict));
  EXECUTE format('INSERT INTO public.%I (%s) SELECT %s FROM jsonb_populate_record(NULL::public.%I, $1) '
                 'ON CONFLICT (%s) DO %s',
                 p_table,
                 (SELECT string_agg(format('%I', c), ', ') FROM unnest(v_cols) c),
                 (SELECT string_agg(format('%I', c), ', ') FROM unnest(v_cols) c),
                 p_table,
                 (SELECT string_agg(format('%I', c), ', ') FROM unnest(v_conflict) c),
                 CASE WHEN v_set IS NULL THEN 'NOTHING' ELSE 'UPDATE SET ' || v_set END)
    USING p_row;
END $$;

-- A delta row is looked up and written within the caller's owner: the owner is part of each
-- conflict key (the row's owner is always the caller's).
UPDATE internal.delta_tables SET conflict = 'owner_uid'::text || conflict
 WHERE NOT ('owner_uid' = ANY (conflict));

-- A procedure that acts for one owner names it here; a write it makes to another owner's row,
-- through a lookup or an update by id alone, is skipped. A second line behind the owner checks
-- of the procedures themselves.
CREATE OR REPLACE FUNCTION internal.acting_owner_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_acting text := nullif(current_setting('quorvane.acting_owner', true), '');
BEGIN
  IF v_acting IS NOT NULL AND NEW.owner_uid IS DISTINCT FROM v_acting THEN
    RETURN NULL;
  END IF;
  RETURN NEW;
END $$;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['sales','purchases','factory_expenses','customers',
    'customer_payment_entries','parties','payments','items','item_edit_history','stock_batches',
    'stock_movements','employees','attendance_records','employee_salary_months',
    'processed_commands','business_mutations']
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS acting_owner_guard ON public.%I', t);
    EXECUTE format('CREATE TRIGGER acting_owner_guard BEFORE INSERT OR UPDATE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION internal.acting_owner_guard()', t);
  END LOOP;
END $$;

-- The delta push, as before, but acting for the caller's owner, and naming a refused row by its
-- own key (the owner is the caller's and not part of what the device knows the row by).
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

-- "customer_payment.create", looked up within the caller's owner.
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

-- The other review kinds as before (62_apply_mutation.sql), with their records looked up within
-- the caller's owner: another owner's row of the same id is none of the caller's business and
-- no obstacle to it. The sale save, delete and review, looked up the same way, are in
-- 71_staff_sale_stock.sql, which also moves their stock.
CREATE OR REPLACE FUNCTION internal.apply_entity_review(p_caller jsonb, p_kind text,
                                                        p_payload jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_table text;
  v_key_column text;
  v_id_key text;
  v_id text;
  v_owner text;
  v_created_by text;
  v_updated_at timestamptz;
  v_now timestamptz := now();
BEGIN
  SELECT t, k, i INTO v_table, v_key_column, v_id_key FROM (VALUES
    ('party.review', 'parties', 'party_id', 'partyId'),
    ('payment.review', 'payments', 'payment_id', 'paymentId'),
    ('purchase.review', 'purchases', 'purchase_id', 'purchaseId'),
    ('customer.review', 'customers', 'customer_id', 'customerId'),
    ('customer_payment.review', 'customer_payment_entries', 'payment_id', 'paymentId'),
    ('expense.review', 'factory_expenses', 'factory_expense_id', 'expenseId'),
    ('inventory.item.review', 'items', 'item_id', 'itemId')) AS r(kind, t, k, i)
   WHERE r.kind = p_kind;
  IF v_table IS NULL THEN
    RETURN NULL;
  END IF;
  v_id := nullif(btrim(p_payload ->> v_id_key), '');
  IF v_id IS NULL THEN
    RETURN 'bad_args';
  END IF;
  EXECUTE format('SELECT owner_uid, created_by_user_id, updated_at FROM public.%I '
                 'WHERE owner_uid = $2 AND %I = $1 FOR UPDATE', v_table, v_key_column)
    INTO v_owner, v_created_by, v_updated_at USING v_id, p_caller ->> 'owner';
  IF v_owner IS NULL THEN
    -- Not in the cloud yet (a staff device sends its rows after its commands): acknowledged.
    RETURN NULL;
  END IF;
  IF v_owner <> p_caller ->> 'owner' THEN
    RETURN 'forbidden';
  END IF;
  IF p_caller ->> 'kind' = 'staff' AND coalesce(v_created_by, '') <> p_caller ->> 'user' THEN
    RETURN 'review_ownership';
  END IF;
  IF p_kind = 'customer_payment.review' AND p_payload ->> 'action' = 'pendingDelete' THEN
    UPDATE public.customer_payment_entries
       SET review_status = 1, pending_by_user_id = p_caller ->> 'user',
           pending_by_device_name = p_payload -> 'device' ->> 'name', pending_at = v_now,
           updated_at = internal.next_stamp(v_updated_at)
     WHERE owner_uid = v_owner AND payment_id = v_id AND NOT coalesce(deleted, false)
       AND coalesce(review_status, 0) <> 1;
  END IF;
  RETURN NULL;
END $$;


-- A credential id and a credential role id need only be free within the caller's business.
CREATE OR REPLACE FUNCTION public.publish_login_credential(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_row jsonb := args -> 'p_row';
  v_kind text;
  v_role text;
  v_id text;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(v_row) IS DISTINCT FROM 'object' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  v_owner := v_caller ->> 'owner';
  v_kind := coalesce(nullif(v_row ->> 'credential_type', ''), 'qr');
  v_role := nullif(btrim(v_row ->> 'role_id'), '');
  v_id := nullif(btrim(v_row ->> 'token_id'), '');
  IF v_id IS NULL OR v_role IS NULL OR v_kind NOT IN ('qr', 'otp') THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF v_kind = 'qr' AND coalesce(v_row ->> 'token', '') !~ '^QU-([0-9A-F]{4}-){7}[0-9A-F]{4}$' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF v_kind = 'otp' AND upper(regexp_replace(coalesce(v_row ->> 'otp', ''), '[-\s]', '', 'g'))
                        !~ '^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  -- The owner's device may publish for a role its sync has not sent yet (the claim checks the
  -- role); a staff admin only for a live role within the admin's own permissions.
  IF v_caller ->> 'kind' = 'staff' THEN
    IF NOT EXISTS (SELECT 1 FROM public.roles WHERE owner_uid = v_owner AND id = v_role
                      AND NOT coalesce(deleted, false)) THEN
      RETURN internal.refuse('role_not_found');
    END IF;
    IF NOT internal.role_effective_permissions(v_owner, v_role)
           <@ internal.staff_permissions(v_owner, v_caller ->> 'user') THEN
      RETURN internal.refuse('forbidden');
    END IF;
  END IF;
  IF EXISTS (SELECT 1 FROM public.qr_login_tokens WHERE owner_uid = v_owner AND token_id = v_id) THEN
    RETURN internal.refuse('conflict');
  END IF;
  BEGIN
    INSERT INTO public.qr_login_tokens (token_id, owner_uid, token, otp, role_id, expires_at,
                                        max_uses, use_count, used_by, email, name,
                                        retail_customer_id, credential_type, created_at,
                                        updated_at)
    VALUES (v_id, v_owner, CASE WHEN v_kind = 'qr' THEN v_row ->> 'token' END,
            CASE WHEN v_kind = 'otp' THEN v_row ->> 'otp' END, v_role,
            nullif(v_row ->> 'expires_at', '')::timestamptz,
            coalesce((v_row ->> 'max_uses')::bigint, 1), 0, NULL, v_row ->> 'email',
            v_row ->> 'name', nullif(v_row ->> 'retail_customer_id', ''), v_kind,
            coalesce(nullif(v_row ->> 'created_at', '')::timestamptz, now()), now());
  EXCEPTION WHEN unique_violation THEN
    -- Two live codes may not share a code: the device draws another one.
    RETURN internal.refuse('code_taken');
  END;
  RETURN jsonb_build_object('ok', true, 'expires_at',
                            (SELECT internal.ts_text(expires_at) FROM public.qr_login_tokens
                              WHERE owner_uid = v_owner AND token_id = v_id));
END $$;

CREATE OR REPLACE FUNCTION public.create_credential_role(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_role jsonb := args -> 'p_role';
  v_id text;
  v_name text;
  v_names text[];
  v_name_item text;
  v_permission_ids text[] := ARRAY[]::text[];
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(v_role) IS DISTINCT FROM 'object'
     OR jsonb_typeof(args -> 'p_permissions') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  v_owner := v_caller ->> 'owner';
  v_id := nullif(btrim(coalesce(v_role ->> 'id', '')), '');
  v_name := coalesce(v_role ->> 'name', '');
  IF v_id IS NULL OR left(v_name, length('__qr_custom_')) <> '__qr_custom_' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  SELECT coalesce(array_agg(DISTINCT btrim(e)), ARRAY[]::text[]) INTO v_names
    FROM jsonb_array_elements_text(args -> 'p_permissions') e;
  IF cardinality(v_names) = 0 OR NOT v_names <@ internal.all_permissions() THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF internal.role_grants_beyond_caller(v_caller, v_names) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF EXISTS (SELECT 1 FROM public.roles WHERE owner_uid = v_owner AND id = v_id) THEN
    RETURN internal.refuse('conflict');
  END IF;
  INSERT INTO public.roles (id, owner_uid, name, description, is_system_role, permission_version,
                            created_at, updated_at, deleted)
  VALUES (v_id, v_owner, v_name, v_role ->> 'description', false, 1, now(), now(), false);
  FOREACH v_name_item IN ARRAY v_names LOOP
    v_permission_ids := v_permission_ids || internal.permission_id_for(v_owner, v_name_item);
    INSERT INTO public.role_permissions (id, owner_uid, role_id, permission_id, permission_name,
                                         created_at, updated_at, deleted)
    VALUES (gen_random_uuid()::text, v_owner, v_id, v_permission_ids[cardinality(v_permission_ids)],
            v_name_item, now(), now(), false);
  END LOOP;
  RETURN jsonb_build_object(
    'ok', true,
    'role_permissions', (SELECT coalesce(jsonb_agg(internal.row_json(to_jsonb(rp))
                                                   - 'server_changed_at'), '[]'::jsonb)
                           FROM public.role_permissions rp
                          WHERE rp.owner_uid = v_owner AND rp.role_id = v_id),
    'permissions', (SELECT coalesce(jsonb_agg(internal.row_json(to_jsonb(p))
                                              - 'server_changed_at'), '[]'::jsonb)
                      FROM public.permissions p
                     WHERE p.owner_uid = v_owner AND p.id = ANY (v_permission_ids)));
END $$;

-- ------------------------------------------------------------------ login-token sessions
-- As before (50_access.sql), and a session opened with a login token ends when the token does:
-- the token is the session's own secret, so its expiry (or its revocation, which expires it)
-- closes the business to the session at once.
CREATE OR REPLACE FUNCTION internal.resolve_caller(p_owner text, p_user text, p_token text,
                                                   p_require_user boolean DEFAULT true)
RETURNS jsonb
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_sub text := internal.jwt_sub();
  s internal.staff_sessions;
  u public.app_users;
BEGIN
  p_owner := nullif(btrim(p_owner), '');
  p_user := nullif(btrim(p_user), '');
  IF nullif(btrim(p_token), '') IS NOT NULL THEN
    -- A session token counts only together with the user it was issued to.
    IF p_user IS NULL THEN
      RETURN NULL;
    END IF;
    SELECT * INTO s FROM internal.staff_sessions
     WHERE token_hash = internal.token_hash(p_token) AND revoked_at IS NULL AND user_id = p_user
     ORDER BY id DESC LIMIT 1;
    IF NOT FOUND THEN
      RETURN NULL;
    END IF;
    IF p_owner IS NOT NULL AND p_owner <> s.owner_uid THEN
      RETURN NULL;
    END IF;
    -- A disabled owner's business is closed to its staff as well.
    IF NOT EXISTS (SELECT 1 FROM auth.users WHERE id = s.owner_uid AND NOT disabled) THEN
      RETURN NULL;
    END IF;
    IF EXISTS (SELECT 1 FROM public.qr_login_tokens t
                WHERE t.owner_uid = s.owner_uid AND t.token_id = s.token_id
                  AND (t.token_hash = s.token_hash
                       OR (coalesce(t.credential_type, 'qr') <> 'otp' AND t.otp_hash IS NULL))
                  AND t.expires_at <= now()) THEN
      RETURN NULL;
    END IF;
    IF p_require_user THEN
      SELECT * INTO u FROM public.app_users WHERE user_id = s.user_id AND owner_uid = s.owner_uid;
      IF NOT FOUND OR coalesce(u.deleted, false) OR NOT coalesce(u.is_active, true) THEN
        RETURN NULL;
      END IF;
    END IF;
    RETURN jsonb_build_object('kind', 'staff', 'owner', s.owner_uid, 'user', s.user_id,
                              'session', s.id);
  END IF;
  IF v_sub IS NOT NULL AND internal.jwt_role() = 'quorvane_user' THEN
    IF p_owner IS NOT NULL AND p_owner <> v_sub THEN
      RETURN NULL;
    END IF;
    IF p_user IS NOT NULL AND p_user <> v_sub THEN
      RETURN NULL;
    END IF;
    RETURN jsonb_build_object('kind', 'owner', 'owner', v_sub, 'user', v_sub);
  END IF;
  RETURN NULL;
END $$;

-- ------------------------------------------------------------------ the command log
-- The review kinds need no right of their own, since staff file reviews of what they made. A
-- staff session files one only with a right on the record's kind or for a record it made; the
-- payload names the record by payload_key.
CREATE TABLE IF NOT EXISTS internal.review_kinds (
  kind text PRIMARY KEY,
  table_name text NOT NULL,
  key_column text NOT NULL,
  payload_key text NOT NULL,
  perms text[] NOT NULL
);
DELETE FROM internal.review_kinds;
INSERT INTO internal.review_kinds VALUES
  ('sale.review', 'sales', 'sale_id', 'saleId',
   ARRAY['sales.create','sales.update','sales.delete']),
  ('party.review', 'parties', 'party_id', 'partyId',
   ARRAY['parties.create','parties.update','parties.delete']),
  ('payment.review', 'payments', 'payment_id', 'paymentId',
   ARRAY['payments.create','payments.delete']),
  ('purchase.review', 'purchases', 'purchase_id', 'purchaseId',
   ARRAY['purchases.create','purchases.update','purchases.delete']),
  ('customer.review', 'customers', 'customer_id', 'customerId',
   ARRAY['customers.create','customers.update','customers.delete']),
  ('customer_payment.review', 'customer_payment_entries', 'payment_id', 'paymentId',
   ARRAY['customer_payments.create']),
  ('expense.review', 'factory_expenses', 'factory_expense_id', 'expenseId',
   ARRAY['expenses.create','expenses.delete']),
  ('inventory.item.review', 'items', 'item_id', 'itemId',
   ARRAY['inventory.update','inventory.adjust']);

-- Whether the caller may file this command as a review: always for the owner and for kinds that
-- are no reviews.
CREATE OR REPLACE FUNCTION internal.may_file_review(p_caller jsonb, p_kind text, p_payload jsonb)
RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  r internal.review_kinds;
  v_id text;
  v_own boolean;
BEGIN
  SELECT * INTO r FROM internal.review_kinds WHERE kind = p_kind;
  IF NOT FOUND OR p_caller ->> 'kind' <> 'staff' THEN
    RETURN true;
  END IF;
  IF internal.caller_has_any(p_caller, r.perms) THEN
    RETURN true;
  END IF;
  v_id := nullif(btrim(p_payload ->> r.payload_key), '');
  IF v_id IS NULL THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT EXISTS (SELECT 1 FROM public.%I WHERE owner_uid = $1 AND %I = $2 '
                 'AND created_by_user_id = $3)', r.table_name, r.key_column)
    INTO v_own USING p_caller ->> 'owner', v_id, p_caller ->> 'user';
  RETURN v_own;
END $$;

INSERT INTO internal.settings (key, value) VALUES ('mutation_payload_max_bytes', '262144')
ON CONFLICT (key) DO NOTHING;

-- As before (62_apply_mutation.sql), with three changes: a staff session's writes are checked
-- against the device its session is bound to, never the device the payload names; a command is
-- stored only when its payload is within the cap and, for a review, the caller may file it; and
-- commands are kept per owner.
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

-- ------------------------------------------------------------------ sign-in guessing
-- Addresses an account signed in from, so that guessing spread over many new addresses, held
-- back per account, never holds back the owner where the owner signs in.
CREATE TABLE IF NOT EXISTS auth.sign_in_successes (
  user_id text NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  client_addr text NOT NULL,
  signed_in_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, client_addr)
);
INSERT INTO internal.settings (key, value) VALUES ('sign_in_known_address_days', '30'),
  ('sign_in_account_delay_seconds', '30')
ON CONFLICT (key) DO NOTHING;

-- Whether this address must wait before it tries this account again:
-- - an address that failed on the account waits a growing delay after its first few failures;
-- - an address that failed on the account waits out the window once the account as a whole has
--   used up its failures;
-- - an address that used up its failures over any accounts waits out the window;
-- - once the account has used up its failures, an address it never signed in from is checked
--   only after a delay since the account's last failure that doubles with each further failure,
--   so the guesses checked against one account in a window stay bounded however many addresses
--   guess. An address the account signed in from lately is not held back by failures elsewhere.
CREATE OR REPLACE FUNCTION auth.sign_in_limited(p_email text, p_addr text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, auth, internal AS $$
  WITH w AS (
    SELECT make_interval(secs => internal.setting_int('sign_in_failure_window_seconds', 900)) AS win,
           internal.setting_int('sign_in_failures_per_account', 10) AS per_account,
           internal.setting_int('sign_in_free_failures', 3) AS free
  ), f AS (
    SELECT count(*) FILTER (WHERE email = p_email AND client_addr = p_addr) AS pair,
           max(failed_at) FILTER (WHERE email = p_email AND client_addr = p_addr) AS pair_last,
           count(*) FILTER (WHERE email = p_email) AS account,
           max(failed_at) FILTER (WHERE email = p_email) AS account_last,
           count(*) FILTER (WHERE client_addr = p_addr) AS address
      FROM auth.sign_in_failures, w
     WHERE (email = p_email OR client_addr = p_addr) AND failed_at > now() - w.win
  ), k AS (
    SELECT EXISTS (
      SELECT 1 FROM auth.sign_in_successes s JOIN auth.users u ON u.id = s.user_id
       WHERE lower(u.email) = p_email AND s.client_addr = p_addr
         AND s.signed_in_at > now() - make_interval(
               days => internal.setting_int('sign_in_known_address_days', 30))) AS known
  )
  SELECT f.address >= internal.setting_int('sign_in_failures_per_address', 10)
      OR (f.pair > 0 AND NOT k.known AND f.account >= w.per_account)
      OR (f.pair >= w.free
          AND f.pair_last > now() - least(w.win, make_interval(secs =>
                power(2, f.pair - w.free))))
      OR (NOT k.known AND f.account >= w.per_account
          AND f.account_last > now() - least(w.win, make_interval(secs =>
                internal.setting_int('sign_in_account_delay_seconds', 30)
                * power(2, least(f.account - w.per_account, 20)))))
    FROM f, w, k
$$;

-- As before (10_auth.sql), serialised per account so that concurrent guesses are counted one
-- after another, and noting the address of every successful sign-in.
CREATE OR REPLACE FUNCTION auth.password_grant(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  u auth.users;
  v_session uuid := gen_random_uuid();
  v_email text := lower(btrim(coalesce(args ->> 'email', '')));
  v_addr text := coalesce(nullif(btrim(args ->> 'client_addr'), ''), 'unknown');
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('sign-in:' || v_email));
  IF auth.sign_in_limited(v_email, v_addr) THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'rate_limited');
  END IF;
  SELECT * INTO u FROM auth.users WHERE lower(email) = v_email;
  -- Compare against a dummy hash when the e-mail is unknown or reserved, so every refusal
  -- costs alike and says nothing about which accounts exist.
  IF NOT FOUND OR auth.is_reserved_email(u.email) THEN
    PERFORM crypt(coalesce(args ->> 'password', ''), gen_salt('bf', 10));
    INSERT INTO auth.sign_in_failures (email, client_addr) VALUES (v_email, v_addr);
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_credentials');
  END IF;
  IF crypt(coalesce(args ->> 'password', ''), u.password_hash) <> u.password_hash THEN
    INSERT INTO auth.sign_in_failures (email, client_addr) VALUES (v_email, v_addr);
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_credentials');
  END IF;
  IF u.disabled THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'user_disabled');
  END IF;
  INSERT INTO auth.sign_in_successes (user_id, client_addr) VALUES (u.id, v_addr)
  ON CONFLICT (user_id, client_addr) DO UPDATE SET signed_in_at = now();
  RETURN jsonb_build_object('ok', true, 'user', jsonb_build_object('id', u.id, 'email', u.email),
                            'session_id', v_session,
                            'refresh_token', auth.issue_refresh_token(u.id, v_session));
END $$;

-- ------------------------------------------------------------------ large anonymous bodies
-- For the gateway, before it hands the database a body larger than a few KiB under the public
-- client key: whether the arguments name an open staff session.
CREATE OR REPLACE FUNCTION internal.staff_session_open(p_owner text, p_user text, p_token text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT coalesce(internal.resolve_caller(p_owner, p_user, p_token) ->> 'kind' = 'staff', false)
$$;
GRANT EXECUTE ON FUNCTION internal.staff_session_open(text, text, text) TO quorvane_anonymous;
