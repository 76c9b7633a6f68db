-- Staff sign-ins as the owner sees them: each code or token claim opens one sign-in (its own user
-- and session); it ends when its credential is revoked, its device signs out (a role change signs
-- the device out too) or the business is closed. An ended sign-in's user is inactive, so the
-- owner's devices read it as ended from their own store.

-- Whether a staff session still lets its device work, by the rules the procedures apply to it
-- (see internal.resolve_caller): open, its business not disabled, its login token (a session
-- opened with a login token lives as long as the token) not expired, its user live and active.
CREATE OR REPLACE FUNCTION internal.staff_session_lives(s internal.staff_sessions) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT s.revoked_at IS NULL
     AND EXISTS (SELECT 1 FROM auth.users WHERE id = s.owner_uid AND NOT disabled)
     AND NOT EXISTS (SELECT 1 FROM public.qr_login_tokens t
                      WHERE t.owner_uid = s.owner_uid AND t.token_id = s.token_id
                        AND (t.token_hash = s.token_hash
                             OR (coalesce(t.credential_type, 'qr') <> 'otp' AND t.otp_hash IS NULL))
                        AND t.expires_at <= now())
     AND EXISTS (SELECT 1 FROM public.app_users u
                  WHERE u.owner_uid = s.owner_uid AND u.user_id = s.user_id
                    AND NOT coalesce(u.deleted, false) AND coalesce(u.is_active, true))
$$;

-- A session that ends takes its user with it: the user row turns inactive, stamped so that the
-- owner's devices take it and an older copy of theirs never turns it back.
CREATE OR REPLACE FUNCTION internal.deactivate_user_of_ended_session() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
BEGIN
  UPDATE public.app_users
     SET is_active = false, updated_at = internal.next_stamp(updated_at)
   WHERE owner_uid = NEW.owner_uid AND user_id = NEW.user_id
     AND coalesce(is_active, true)
     AND NOT EXISTS (SELECT 1 FROM internal.staff_sessions o
                      WHERE o.owner_uid = NEW.owner_uid AND o.user_id = NEW.user_id
                        AND o.revoked_at IS NULL);
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS deactivate_user_of_ended_session ON internal.staff_sessions;
CREATE TRIGGER deactivate_user_of_ended_session AFTER UPDATE OF revoked_at ON internal.staff_sessions
  FOR EACH ROW WHEN (NEW.revoked_at IS NOT NULL AND OLD.revoked_at IS NULL)
  EXECUTE FUNCTION internal.deactivate_user_of_ended_session();

-- A staff device signing out ends its own session: the session token works no more, and the
-- owner reads the sign-in as ended.
CREATE OR REPLACE FUNCTION public.end_staff_session(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_user_id',
                                            args ->> 'p_qr_token', false);
BEGIN
  IF v_caller IS NULL OR v_caller ->> 'kind' <> 'staff' THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE internal.staff_sessions SET revoked_at = now()
   WHERE id = (v_caller ->> 'session')::bigint AND revoked_at IS NULL;
  RETURN jsonb_build_object('ok', true);
END $$;

-- The staff sign-ins of the caller's business, newest first, for the owner or a staff admin:
-- when each began, on which device, whether it still lives and when it ended.
CREATE OR REPLACE FUNCTION public.list_sign_ins(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN jsonb_build_object('ok', true, 'rows', coalesce((
    SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
             'user_id', s.user_id, 'token_id', s.token_id,
             'signed_in_at', internal.ts_text(s.created_at),
             'ended_at', internal.ts_text(s.revoked_at),
             'live', internal.staff_session_lives(s),
             'device_id', s.device_id, 'device_name', d.device_name, 'platform', d.platform,
             'last_seen_at', internal.ts_text(d.last_seen_at)))
             ORDER BY s.created_at DESC, s.id DESC)
      FROM (SELECT DISTINCT ON (x.user_id) x.*
              FROM internal.staff_sessions x
             WHERE x.owner_uid = v_caller ->> 'owner'
             ORDER BY x.user_id, x.id DESC) s
      LEFT JOIN public.user_devices d
        ON d.owner_uid = s.owner_uid AND d.user_id = s.user_id AND d.device_id = s.device_id),
    '[]'::jsonb));
END $$;
