-- Who is calling, and what may they do: the permission catalogue, default roles and resolution
-- mirror what the devices compute, so the server refuses what a device would refuse.

CREATE TABLE IF NOT EXISTS internal.permission_modules (
  ord integer PRIMARY KEY,
  access_permission text NOT NULL UNIQUE,
  granted text[] NOT NULL
);
INSERT INTO internal.permission_modules (ord, access_permission, granted) VALUES
  (1, 'purchase.access', ARRAY['parties.view','parties.create','parties.update','parties.delete',
      'purchases.view','purchases.create','purchases.update','purchases.delete','payments.view',
      'payments.create','payments.delete']),
  (2, 'sales.access', ARRAY['sales.view','sales.create','sales.update','sales.delete',
      'customers.view','customers.create','customers.update','customers.delete',
      'customer_payments.view','customer_payments.create']),
  (3, 'inventory.access', ARRAY['inventory.view','inventory.update','inventory.adjust',
      'stock_batches.view']),
  (4, 'expense.access', ARRAY['expenses.view','expenses.create','expenses.delete']),
  (5, 'employees.access', ARRAY['employees.view','employees.create','employees.update',
      'employees.delete','employees.manage','attendance.view','attendance.mark','salary.view',
      'salary.process']),
  (6, 'ledger.access', ARRAY['inventory.view','stock_batches.view'])
ON CONFLICT (ord) DO UPDATE SET access_permission = EXCLUDED.access_permission,
                                granted = EXCLUDED.granted;

CREATE OR REPLACE FUNCTION internal.all_permissions() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT ARRAY['purchase.access','sales.access','inventory.access','expense.access',
    'employees.access','ledger.access','parties.view','parties.create','parties.update',
    'parties.delete','purchases.view','purchases.create','purchases.update','purchases.delete',
    'sales.view','sales.create','sales.update','sales.delete','customers.view','customers.create',
    'customers.update','customers.delete','payments.view','payments.create','payments.delete',
    'customer_payments.view','customer_payments.create','employees.view','employees.create',
    'employees.update','employees.delete','employees.manage','attendance.view','attendance.mark',
    'salary.view','salary.process','inventory.view','inventory.update','inventory.adjust',
    'stock_batches.view','expenses.view','expenses.create','expenses.delete','settings.view',
    'settings.edit','settings.manage_users','settings.manage_roles','admin.manage_users',
    'admin.manage_roles','admin.view_audit_logs']
$$;

CREATE OR REPLACE FUNCTION internal.default_role_permissions(p_name text) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE p_name
    WHEN 'admin' THEN internal.all_permissions()
    WHEN 'manager' THEN ARRAY['parties.view','parties.create','parties.update','purchases.view',
      'purchases.create','purchases.update','sales.view','sales.create','sales.update',
      'customers.view','customers.create','customers.update','payments.view','payments.create',
      'customer_payments.view','customer_payments.create','employees.view','employees.create',
      'employees.update','attendance.view','attendance.mark','salary.view','inventory.view',
      'inventory.update','inventory.adjust','stock_batches.view','expenses.view','expenses.create',
      'settings.view']
    WHEN 'viewer' THEN ARRAY['parties.view','purchases.view','sales.view','customers.view',
      'payments.view','customer_payments.view','employees.view','attendance.view',
      'inventory.view','expenses.view']
    ELSE ARRAY[]::text[] END
$$;

-- Module accesses named explicitly plus those derived from held entry permissions.
CREATE OR REPLACE FUNCTION internal.resolve_module_accesses(p text[]) RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT coalesce(array_agg(access_permission ORDER BY ord), ARRAY[]::text[])
    FROM internal.permission_modules
   WHERE access_permission = ANY (p) OR granted && p
$$;

CREATE OR REPLACE FUNCTION internal.expand_module_accesses(p text[]) RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT coalesce(array_agg(x), ARRAY[]::text[]) FROM (
    SELECT m.access_permission AS x FROM internal.permission_modules m
     WHERE m.access_permission = ANY (p)
    UNION
    SELECT unnest(m.granted) FROM internal.permission_modules m WHERE m.access_permission = ANY (p)
  ) s
$$;

CREATE OR REPLACE FUNCTION internal.create_implications(p text[]) RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT coalesce(array_agg(DISTINCT c), ARRAY[]::text[]) FROM (
    SELECT left(g, -length('.create')) || '.' || a AS c
      FROM unnest(p) AS g, unnest(ARRAY['view','update','delete']) AS a
     WHERE g LIKE '%.create' AND length(g) > length('.create')
  ) s
   WHERE c = ANY ((internal.all_permissions())[7:50])
$$;

-- The effective permission set of a staff user, resolved as the devices resolve it.
CREATE OR REPLACE FUNCTION internal.staff_permissions(p_owner text, p_user text) RETURNS text[]
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  u public.app_users;
  r public.roles;
  v_granted text[];
  v_denied text[];
  v_explicit text[];
  v_effective text[];
  v_removed text[];
BEGIN
  SELECT * INTO u FROM public.app_users WHERE owner_uid = p_owner AND user_id = p_user;
  IF NOT FOUND OR coalesce(u.deleted, false) OR NOT coalesce(u.is_active, true) THEN
    RETURN ARRAY[]::text[];
  END IF;
  SELECT * INTO r FROM public.roles WHERE owner_uid = p_owner AND id = u.role_id;
  IF NOT FOUND OR coalesce(r.deleted, false) THEN
    RETURN ARRAY[]::text[];
  END IF;
  SELECT coalesce(array_agg(permission_name), ARRAY[]::text[]) INTO v_granted
    FROM public.role_permissions
   WHERE owner_uid = p_owner AND role_id = r.id AND NOT coalesce(deleted, false)
     AND coalesce(permission_name, '') <> '';
  IF cardinality(v_granted) = 0 AND lower(coalesce(r.name, '')) <> '' THEN
    v_granted := internal.default_role_permissions(lower(r.name));
  END IF;
  SELECT v_granted || coalesce(array_agg(permission_name) FILTER (WHERE allowed), ARRAY[]::text[]),
         coalesce(array_agg(permission_name) FILTER (WHERE NOT coalesce(allowed, false)),
                  ARRAY[]::text[])
    INTO v_granted, v_denied
    FROM public.user_permission_overrides
   WHERE owner_uid = p_owner AND user_id = p_user AND NOT coalesce(deleted, false)
     AND coalesce(permission_name, '') <> '';
  SELECT coalesce(array_agg(x), ARRAY[]::text[]) INTO v_explicit
    FROM unnest(v_granted) x
   WHERE x IN (SELECT access_permission FROM internal.permission_modules);
  v_effective := v_granted || internal.create_implications(v_granted)
                 || internal.resolve_module_accesses(v_granted)
                 || internal.expand_module_accesses(v_explicit);
  v_removed := v_denied || internal.expand_module_accesses(v_denied);
  RETURN ARRAY(SELECT DISTINCT x FROM unnest(v_effective) x WHERE NOT (x = ANY (v_removed)));
END $$;

-- Identifies the caller of a procedure: an owner by the access token's subject, a staff device by
-- its session token checked against the stored hash, its owner and its user. Answers null when
-- the caller may not act for the owner or user the arguments name.
-- With p_require_user false a staff session whose user row is gone still counts (a reset deletes
-- app users, yet the staff device must still learn of the reset).
-- A session opened with a login token ends when the token does: the token is the session's own
-- secret, so its expiry (or its revocation, which expires it) closes the business to the session
-- at once.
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

-- The owner holds every permission; a staff user holds the resolved set.
CREATE OR REPLACE FUNCTION internal.caller_has_any(p_caller jsonb, p_perms text[]) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT p_caller ->> 'kind' = 'owner'
      OR cardinality(p_perms) = 0
      OR internal.staff_permissions(p_caller ->> 'owner', p_caller ->> 'user') && p_perms
$$;

CREATE OR REPLACE FUNCTION internal.refuse(p_reason text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT jsonb_build_object('ok', false, 'reason', p_reason)
$$;

-- A cursor that no later commit can fall behind: the start of the oldest open transaction.
CREATE OR REPLACE FUNCTION internal.safe_server_ts() RETURNS timestamptz
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, extensions AS $$
  SELECT least(statement_timestamp(),
               coalesce((SELECT min(xact_start) FROM pg_stat_activity
                          WHERE datname = current_database() AND xact_start IS NOT NULL),
                        statement_timestamp()))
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

-- Row JSON as the devices read it: without server-only and secret columns.
CREATE OR REPLACE FUNCTION internal.row_json(p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT p_row - 'token_hash' - 'otp_hash' - 'otp'
$$;

-- For the gateway's realtime joins: the owner and user a staff session token stands for, checked
-- against the user id the device joined with.
CREATE OR REPLACE FUNCTION internal.realtime_staff_scope(p_token text, p_user text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT internal.resolve_caller(NULL, p_user, p_token)
$$;
