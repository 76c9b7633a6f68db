-- Realtime rows by right: a staff session hears of a change only what its snapshot would hold of
-- the row, and the gateway learns at once when a staff session ends, so it closes that session's
-- channels instead of waiting for its next check.

-- The settings row as the caller may read it, by the snapshot's rule (internal.settings_for): a
-- staff device gets the app-lock verifiers only while the lock is on.
CREATE OR REPLACE FUNCTION internal.settings_row_for(p_caller jsonb, p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT CASE WHEN p_caller ->> 'kind' = 'staff'
                   AND NOT coalesce((p_row ->> 'app_lock_enabled')::boolean, false)
              THEN p_row - 'app_lock_hash' - 'app_lock_salt' - 'app_lock_recovery_hash'
                         - 'app_lock_recovery_salt'
              ELSE p_row END
$$;

-- A row of a realtime table as a staff session may read it; null when it may read none of it.
-- The access records follow the snapshot's lists (their own user and role unless the session
-- manages users or roles), device slots follow the device list (a user administrator's, else the
-- session's own), settings follow the snapshot's settings rule. p_perms are the session's
-- resolved rights, p_role its user's role.
CREATE OR REPLACE FUNCTION internal.staff_realtime_row(p_caller jsonb, p_perms text[],
                                                       p_role text, p_table text, p_row jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  l record;
  v_visible boolean;
BEGIN
  IF p_row IS NULL OR jsonb_typeof(p_row) <> 'object' OR p_row = '{}'::jsonb
     OR p_row ->> 'owner_uid' IS DISTINCT FROM p_caller ->> 'owner' THEN
    RETURN NULL;
  END IF;
  IF p_table = 'user_settings' THEN
    RETURN internal.settings_row_for(p_caller, p_row);
  END IF;
  IF p_table = 'user_devices' THEN
    IF p_row ->> 'user_id' IS DISTINCT FROM p_caller ->> 'user'
       AND NOT 'admin.manage_users' = ANY (p_perms) THEN
      RETURN NULL;
    END IF;
    RETURN jsonb_build_object(
      'owner_uid', p_row -> 'owner_uid', 'user_id', p_row -> 'user_id',
      'device_id', p_row -> 'device_id', 'device_name', p_row -> 'device_name',
      'platform', p_row -> 'platform', 'is_admin', p_row -> 'is_admin',
      'is_primary', p_row -> 'is_primary', 'last_seen_at', p_row -> 'last_seen_at',
      'released_at', p_row -> 'released_at');
  END IF;
  SELECT * INTO l FROM internal.snapshot_lists() WHERE list_name = p_table;
  IF NOT FOUND OR (l.open_with IS NOT NULL AND NOT (p_perms && l.open_with)) THEN
    RETURN NULL;
  END IF;
  IF l.own_rows IS NOT NULL AND NOT internal.manages_access(p_perms) THEN
    -- The snapshot's own-rows condition, on this row ($5 the session's user, $6 its role).
    EXECUTE format('SELECT (%s) FROM jsonb_populate_record(NULL::public.%I, $1) x',
                   l.own_rows, p_table)
      INTO v_visible
      USING p_row, NULL::timestamptz, NULL::text, NULL::int, p_caller ->> 'user', p_role;
    IF NOT coalesce(v_visible, false) THEN
      RETURN NULL;
    END IF;
  END IF;
  RETURN internal.row_json(p_row);
END $$;

-- The keys of the row the caller may read, as a JSON array; null when it may read none.
CREATE OR REPLACE FUNCTION internal.readable_keys(p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN p_row IS NOT NULL
              THEN (SELECT coalesce(jsonb_agg(k), '[]'::jsonb) FROM jsonb_object_keys(p_row) k) END
$$;

-- For the gateway: what each listed staff session may read of a change event. p_sessions is an
-- array of {"token", "user"}; the answer holds one element per session, in order: null when the
-- session no longer stands (the gateway ends its channels), else {"new", "old"}, each the keys of
-- that row the session may read (null where it may read nothing). Keys rather than rows keep the
-- answer small however many sessions listen. A deactivated or deleted user's session still
-- stands here, so its device hears that change to its own user.
-- Rights are worked out once per role (per user only for a user with overrides of its own), and
-- what a role may read of the row once per role, apart for the users the row names: however many
-- sessions of one role listen, the change costs about one reckoning.
CREATE OR REPLACE FUNCTION internal.realtime_rows_for_sessions(p_event jsonb, p_sessions jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_session jsonb;
  v_caller jsonb;
  v_perms text[];
  v_role text;
  v_own_rights boolean;
  v_rights_key text;
  v_rows_key text;
  v_rights jsonb := '{}'::jsonb;   -- rights key -> the resolved rights
  v_readable jsonb := '{}'::jsonb; -- rows key -> {"new", "old"}
  v_table text := p_event ->> 'table';
  v_row_users text[] := ARRAY[p_event -> 'new' ->> 'user_id', p_event -> 'old' ->> 'user_id'];
  v_out jsonb := '[]'::jsonb;
BEGIN
  IF jsonb_typeof(p_sessions) IS DISTINCT FROM 'array' THEN
    RETURN v_out;
  END IF;
  FOR v_session IN SELECT e.value FROM jsonb_array_elements(p_sessions) WITH ORDINALITY e
                    ORDER BY e.ordinality LOOP
    v_caller := internal.resolve_caller(NULL, v_session ->> 'user', v_session ->> 'token', false);
    IF v_caller IS NULL OR v_caller ->> 'kind' <> 'staff' THEN
      v_out := v_out || jsonb_build_array(NULL::jsonb);
      CONTINUE;
    END IF;
    -- A live user without overrides holds exactly its role's rights; anyone else is reckoned
    -- alone (a missing, deleted or inactive user holds none).
    SELECT u.role_id,
           coalesce(u.deleted, false) OR NOT coalesce(u.is_active, true)
           OR EXISTS (SELECT 1 FROM public.user_permission_overrides o
                       WHERE o.owner_uid = u.owner_uid AND o.user_id = u.user_id
                         AND NOT coalesce(o.deleted, false))
      INTO v_role, v_own_rights
      FROM public.app_users u
     WHERE u.owner_uid = v_caller ->> 'owner' AND u.user_id = v_caller ->> 'user';
    v_role := coalesce(v_role, '');
    v_rights_key := (v_caller ->> 'owner') || '/'
                    || CASE WHEN NOT FOUND OR v_own_rights THEN 'user:' || (v_caller ->> 'user')
                            ELSE 'role:' || v_role END;
    IF NOT v_rights ? v_rights_key THEN
      v_rights := v_rights || jsonb_build_object(v_rights_key, to_jsonb(
        internal.staff_permissions(v_caller ->> 'owner', v_caller ->> 'user')));
    END IF;
    v_perms := ARRAY(SELECT jsonb_array_elements_text(v_rights -> v_rights_key));
    -- What may be read of a row depends on the user only where the row names that user.
    v_rows_key := v_rights_key || '/' || v_role || '/'
                  || CASE WHEN (v_caller ->> 'user') = ANY (v_row_users)
                          THEN 'named:' || (v_caller ->> 'user') ELSE 'other' END;
    IF NOT v_readable ? v_rows_key THEN
      v_readable := v_readable || jsonb_build_object(v_rows_key, jsonb_build_object(
        'new', internal.readable_keys(internal.staff_realtime_row(v_caller, v_perms, v_role,
                                                                 v_table, p_event -> 'new')),
        'old', internal.readable_keys(internal.staff_realtime_row(v_caller, v_perms, v_role,
                                                                 v_table, p_event -> 'old'))));
    END IF;
    v_out := v_out || jsonb_build_array(v_readable -> v_rows_key);
  END LOOP;
  RETURN v_out;
END $$;

-- A staff session that is revoked or removed is announced to the gateway, which closes its
-- channels at once (revoking a credential or disabling the owner revokes its sessions).
CREATE OR REPLACE FUNCTION internal.announce_session_end() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND (NEW.revoked_at IS NULL OR OLD.revoked_at IS NOT NULL) THEN
    RETURN NULL;
  END IF;
  PERFORM pg_notify('quorvane_realtime', jsonb_build_object('session_ended', OLD.id)::text);
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS announce_session_end ON internal.staff_sessions;
CREATE TRIGGER announce_session_end AFTER UPDATE OF revoked_at OR DELETE ON internal.staff_sessions
  FOR EACH ROW EXECUTE FUNCTION internal.announce_session_end();

GRANT EXECUTE ON FUNCTION internal.realtime_rows_for_sessions(jsonb, jsonb) TO quorvane_gateway;
