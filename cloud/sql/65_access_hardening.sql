-- Helpers of the staff-session and code-login address rules used by the auth and access
-- procedures (plpgsql resolves them when called, so they may come after their callers).

-- Staff users without an e-mail get addresses under ".invalid", a top-level domain that never
-- resolves; a password account there could pass for a code-login user on the devices.
CREATE OR REPLACE FUNCTION auth.is_reserved_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT lower(rtrim(btrim(coalesce(p_email, '')), '.')) LIKE '%.invalid'
$$;

-- A staff session is bound to the device of its first slot claim. Device ids are not secret, so
-- this stops a copied session from taking the slot over from another install, not theft.
ALTER TABLE internal.staff_sessions ADD COLUMN IF NOT EXISTS device_id text;

-- For a claim: binds an unbound session to the device; answers whether the call may go on.
CREATE OR REPLACE FUNCTION internal.bind_session_device(p_caller jsonb, p_device text)
RETURNS boolean
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_bound text;
BEGIN
  IF p_caller ->> 'kind' <> 'staff' THEN
    RETURN true;
  END IF;
  UPDATE internal.staff_sessions SET device_id = coalesce(device_id, btrim(p_device))
   WHERE id = (p_caller ->> 'session')::bigint
  RETURNING device_id INTO v_bound;
  RETURN v_bound IS NOT DISTINCT FROM btrim(p_device);
END $$;

-- For a touch or a release: the session's binding is checked but never made.
CREATE OR REPLACE FUNCTION internal.session_device_matches(p_caller jsonb, p_device text)
RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT p_caller ->> 'kind' <> 'staff'
      OR coalesce((SELECT device_id FROM internal.staff_sessions
                    WHERE id = (p_caller ->> 'session')::bigint), btrim(p_device))
         IS NOT DISTINCT FROM btrim(p_device)
$$;
