-- Procedures of staff credentials, device slots and access records. Each takes one jsonb
-- argument, answers jsonb, runs as quorvane_api with a fixed search_path, and checks its caller.

-- Counts failed claims per address and per attempted code; answers whether the caller is over
-- either limit.
CREATE OR REPLACE FUNCTION internal.claim_rate_limited(p_code_hash bytea) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT (SELECT count(*) FROM internal.claim_failures
           WHERE client_addr = internal.client_addr()
             AND failed_at > now() - make_interval(secs => internal.setting_int('claim_failure_window_seconds', 900)))
           >= internal.setting_int('claim_failures_per_address', 30)
      OR (p_code_hash IS NOT NULL AND
          (SELECT count(*) FROM internal.claim_failures
            WHERE code_hash = p_code_hash
              AND failed_at > now() - make_interval(secs => internal.setting_int('claim_failure_window_seconds', 900)))
           >= internal.setting_int('claim_failures_per_code', 5))
$$;

CREATE OR REPLACE FUNCTION internal.claim_failed(p_code_hash bytea, p_reason text) RETURNS jsonb
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
BEGIN
  INSERT INTO internal.claim_failures (client_addr, code_hash) VALUES (internal.client_addr(), p_code_hash);
  RETURN internal.refuse(p_reason);
END $$;

-- How many open sessions one login token may have: each claim opens one, so a token handed
-- around cannot open sessions without end.
INSERT INTO internal.settings (key, value) VALUES ('sessions_per_login_token', '32')
ON CONFLICT (key) DO NOTHING;

-- The common body of both claims, in one transaction with the credential row locked.
CREATE OR REPLACE FUNCTION internal.claim_credential(p_kind text, p_credential text, p_user_id text)
RETURNS jsonb
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_hash bytea;
  t public.qr_login_tokens;
  r public.roles;
  v_session text;
  v_user text := btrim(coalesce(p_user_id, ''));
BEGIN
  v_hash := CASE WHEN p_kind = 'otp' THEN internal.otp_hash(p_credential)
                 ELSE internal.token_hash(p_credential) END;
  IF internal.claim_rate_limited(v_hash) THEN
    RETURN internal.refuse('rate_limited');
  END IF;
  IF v_hash IS NULL OR v_user = '' OR length(v_user) > 128 THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF p_kind = 'otp' AND upper(regexp_replace(p_credential, '[-\s]', '', 'g'))
                        !~ '^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$' THEN
    RETURN internal.claim_failed(v_hash, 'invalid_code');
  END IF;

  IF p_kind = 'otp' THEN
    SELECT * INTO t FROM public.qr_login_tokens WHERE otp_hash = v_hash FOR UPDATE;
  ELSE
    SELECT * INTO t FROM public.qr_login_tokens WHERE token_hash = v_hash FOR UPDATE;
  END IF;
  IF NOT FOUND THEN
    RETURN internal.claim_failed(v_hash, CASE WHEN p_kind = 'otp' THEN 'invalid_code' ELSE 'not_found' END);
  END IF;
  IF t.expires_at IS NOT NULL AND t.expires_at <= now() THEN
    RETURN internal.claim_failed(v_hash, 'expired');
  END IF;
  IF t.max_uses IS NOT NULL AND coalesce(t.use_count, 0) >= t.max_uses THEN
    RETURN internal.claim_failed(v_hash, 'already_used');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM auth.users WHERE id = t.owner_uid AND NOT disabled) THEN
    RETURN internal.claim_failed(v_hash, 'expired');
  END IF;
  IF (SELECT count(*) FROM internal.staff_sessions s
       WHERE s.owner_uid = t.owner_uid AND s.token_id = t.token_id AND s.revoked_at IS NULL)
     >= internal.setting_int('sessions_per_login_token', 32) THEN
    RETURN internal.refuse('already_used');
  END IF;
  SELECT * INTO r FROM public.roles WHERE owner_uid = t.owner_uid AND id = t.role_id;
  IF NOT FOUND OR coalesce(r.deleted, false) THEN
    RETURN internal.refuse('role_not_found');
  END IF;
  -- A user id that is taken anywhere is refused like an unknown credential and counted, so a
  -- claim cannot probe which ids other businesses use.
  IF EXISTS (SELECT 1 FROM public.app_users WHERE user_id = v_user)
     OR EXISTS (SELECT 1 FROM internal.staff_sessions WHERE user_id = v_user)
     OR EXISTS (SELECT 1 FROM auth.users WHERE id = v_user) THEN
    RETURN internal.claim_failed(v_hash, CASE WHEN p_kind = 'otp' THEN 'invalid_code' ELSE 'not_found' END);
  END IF;

  UPDATE public.qr_login_tokens
     SET use_count = coalesce(use_count, 0) + 1, used_by = v_user, used_at = now(), updated_at = now()
   WHERE owner_uid = t.owner_uid AND token_id = t.token_id
  RETURNING * INTO t;

  INSERT INTO public.app_users (user_id, owner_uid, email, name, role_id, permission_version,
                                is_active, retail_customer_id, created_at, updated_at, deleted)
  VALUES (v_user, t.owner_uid, t.email, coalesce(t.name, 'Staff Member'), t.role_id, 1, true,
          t.retail_customer_id, now(), now(), false);

  -- A login token is itself the session token; a code gets a fresh random one.
  v_session := CASE WHEN p_kind = 'otp' THEN upper(encode(gen_random_bytes(32), 'hex'))
                    ELSE p_credential END;
  INSERT INTO internal.staff_sessions (token_hash, owner_uid, user_id, token_id)
  VALUES (internal.token_hash(v_session), t.owner_uid, v_user, t.token_id);

  RETURN jsonb_strip_nulls(jsonb_build_object(
    'ok', true, 'user_id', v_user, 'email', t.email, 'token_id', t.token_id,
    'owner_uid', t.owner_uid, 'name', coalesce(t.name, 'Staff Member'), 'role_id', t.role_id,
    'expires_at', internal.ts_text(t.expires_at), 'max_uses', t.max_uses,
    'use_count', t.use_count, 'retail_customer_id', t.retail_customer_id,
    'credential_type', coalesce(t.credential_type, 'qr'),
    'created_at', internal.ts_text(t.created_at),
    'session_token', CASE WHEN p_kind = 'otp' THEN v_session END));
END $$;

CREATE OR REPLACE FUNCTION public.claim_qr_token(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  RETURN internal.claim_credential('qr', args ->> 'p_token', args ->> 'p_user_id');
END $$;

CREATE OR REPLACE FUNCTION public.claim_otp_code(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  RETURN internal.claim_credential('otp', args ->> 'p_code', args ->> 'p_user_id');
END $$;

-- Owner only: the owner's credential rows, never with the credential itself.
CREATE OR REPLACE FUNCTION public.get_qr_tokens_for_sync(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(NULL, NULL, NULL);
  v_since timestamptz := internal.client_instant(nullif(args ->> 'since', ''), 'since');
BEGIN
  IF v_caller IS NULL OR v_caller ->> 'kind' <> 'owner' THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(internal.row_json(to_jsonb(t)) - 'server_changed_at' || '{"token": null}'::jsonb
                     ORDER BY t.created_at)
      FROM public.qr_login_tokens t
     WHERE t.owner_uid = v_caller ->> 'owner'
       AND (v_since IS NULL OR t.updated_at >= v_since OR t.server_changed_at >= v_since)),
    '[]'::jsonb);
END $$;

CREATE OR REPLACE FUNCTION public.revoke_qr_token(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.qr_login_tokens
     SET expires_at = now(), use_count = coalesce(max_uses, use_count),
         updated_at = internal.next_stamp(updated_at)
   WHERE owner_uid = v_caller ->> 'owner' AND token_id = args ->> 'p_token_id';
  IF NOT FOUND THEN
    RETURN internal.refuse('not_found');
  END IF;
  -- A revoked credential ends the sessions opened with it.
  UPDATE internal.staff_sessions SET revoked_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND token_id = args ->> 'p_token_id'
     AND revoked_at IS NULL;
  RETURN jsonb_build_object('ok', true);
END $$;

-- ------------------------------------------------------------------ device slot
-- A claim takes the slot when it is free, already this device's, or held by a device that has
-- not been seen for the stale window; otherwise it answers "slot_taken" with the holder.
CREATE OR REPLACE FUNCTION public.claim_device_slot(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_user_id',
                                            args ->> 'p_qr_token');
  v_device text := nullif(btrim(args ->> 'p_device_id'), '');
  v_user text;
  cur public.user_devices;
  v_now timestamptz := now();
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF v_device IS NULL THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF NOT internal.bind_session_device(v_caller, v_device) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  v_user := v_caller ->> 'user';
  PERFORM pg_advisory_xact_lock(hashtext('device-slot:' || v_user));
  SELECT * INTO cur FROM public.user_devices WHERE user_id = v_user AND is_primary;
  IF FOUND AND cur.device_id <> v_device
     AND coalesce(cur.last_seen_at, cur.claimed_at, '-infinity'::timestamptz)
         > v_now - make_interval(secs => internal.setting_int('device_slot_stale_seconds', 900)) THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'slot_taken', 'admin_exempt', false,
                              'current_device_id', cur.device_id,
                              'current_device_name', cur.device_name,
                              'claimed_at', internal.ts_text(cur.claimed_at));
  END IF;
  -- A device released by force comes back only with a new sign-in or a new code.
  IF EXISTS (SELECT 1 FROM public.user_devices
              WHERE user_id = v_user AND device_id = v_device AND force_released
                AND claim_session = internal.caller_session(v_caller)) THEN
    RETURN internal.refuse('slot_revoked');
  END IF;
  UPDATE public.user_devices SET is_primary = false, released_at = v_now
   WHERE user_id = v_user AND is_primary AND device_id <> v_device;
  INSERT INTO public.user_devices (user_id, device_id, owner_uid, device_name, platform, is_admin,
                                   is_primary, last_seen_at, claimed_at, released_at,
                                   claim_session, force_released)
  VALUES (v_user, v_device, v_caller ->> 'owner', args ->> 'p_device_name', args ->> 'p_platform',
          v_caller ->> 'kind' = 'owner', true, v_now, v_now, NULL,
          internal.caller_session(v_caller), false)
  ON CONFLICT (user_id, device_id) DO UPDATE
    SET device_name = EXCLUDED.device_name, platform = EXCLUDED.platform,
        owner_uid = EXCLUDED.owner_uid, is_admin = EXCLUDED.is_admin,
        claim_session = EXCLUDED.claim_session, force_released = false,
        claimed_at = CASE WHEN public.user_devices.is_primary THEN public.user_devices.claimed_at
                          ELSE EXCLUDED.claimed_at END,
        is_primary = true, last_seen_at = v_now, released_at = NULL;
  RETURN jsonb_build_object('ok', true, 'admin_exempt', false, 'current_device_id', v_device,
                            'current_device_name', args ->> 'p_device_name',
                            'claimed_at', internal.ts_text(v_now));
END $$;

CREATE OR REPLACE FUNCTION public.touch_device_last_seen(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(NULL, args ->> 'p_user_id', args ->> 'p_qr_token');
BEGIN
  IF v_caller IS NULL OR NOT internal.session_device_matches(v_caller, args ->> 'p_device_id') THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.user_devices SET last_seen_at = now()
   WHERE user_id = v_caller ->> 'user' AND device_id = args ->> 'p_device_id' AND is_primary;
  IF NOT FOUND THEN
    RETURN internal.refuse('slot_revoked');
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.release_device_slot(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_user_id',
                                            args ->> 'p_qr_token');
BEGIN
  IF v_caller IS NULL OR NOT internal.session_device_matches(v_caller, args ->> 'p_device_id') THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.user_devices SET is_primary = false, released_at = now()
   WHERE user_id = v_caller ->> 'user' AND device_id = args ->> 'p_device_id';
  RETURN jsonb_build_object('ok', true);
END $$;

-- Frees the slot of the owner's own device or of one of the owner's staff users. Only the owner
-- releases the owner's devices; a staff administrator releases staff devices.
CREATE OR REPLACE FUNCTION public.force_release_device(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF v_caller ->> 'kind' <> 'owner' AND args ->> 'p_target_user_id' = v_caller ->> 'owner' THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.user_devices SET is_primary = false, released_at = now(), force_released = true
   WHERE owner_uid = v_caller ->> 'owner' AND user_id = args ->> 'p_target_user_id'
     AND device_id = args ->> 'p_target_device_id';
  IF NOT FOUND THEN
    RETURN internal.refuse('not_found');
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

-- ------------------------------------------------------------------ access records
CREATE OR REPLACE FUNCTION internal.owner_caller(args jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE WHEN c ->> 'kind' = 'owner' THEN c END
    FROM (SELECT internal.resolve_caller(args ->> 'p_owner_uid', NULL, NULL) AS c) s
$$;

-- The caller of a procedure that changes access records, credentials or device slots: the owner,
-- or a staff session of that owner whose permissions, resolved here as the devices resolve them,
-- include "admin.manage_users" (the permission every access page stands behind). A staff device
-- sends its session token and user in "p_token" and "p_actor_user_id".
CREATE OR REPLACE FUNCTION internal.access_admin_caller(args jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE
           WHEN c ->> 'kind' = 'owner' THEN c
           WHEN c ->> 'kind' = 'staff'
                AND 'admin.manage_users' = ANY (internal.staff_permissions(c ->> 'owner', c ->> 'user'))
             THEN c
         END
    FROM (SELECT internal.resolve_caller(args ->> 'p_owner_uid', args ->> 'p_actor_user_id',
                                         args ->> 'p_token') AS c) s
$$;

CREATE OR REPLACE FUNCTION public.soft_delete_role(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.roles SET deleted = true, deleted_at = now(), updated_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND id = args ->> 'p_role_id';
  IF NOT FOUND THEN
    RETURN internal.refuse('not_found');
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.soft_delete_role_permissions_for_role(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.role_permissions SET deleted = true, deleted_at = now(), updated_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND role_id = args ->> 'p_role_id'
     AND NOT coalesce(deleted, false);
  UPDATE public.roles SET permission_version = coalesce(permission_version, 1) + 1, updated_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND id = args ->> 'p_role_id';
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.update_app_user_access(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_role text := nullif(args ->> 'p_role_id', '');
  v_target text := args ->> 'p_target_user_id';
  v_refusal text := internal.access_change_refusal(v_caller, v_target);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN internal.refuse(v_refusal);
  END IF;
  IF v_role IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.roles WHERE owner_uid = v_caller ->> 'owner' AND id = v_role
          AND NOT coalesce(deleted, false)) THEN
    RETURN internal.refuse('role_not_found');
  END IF;
  IF v_role IS NOT NULL AND v_caller ->> 'kind' = 'staff' AND EXISTS (
       SELECT 1 FROM unnest(internal.role_permission_names(v_caller ->> 'owner', v_role)) n
        WHERE NOT (n = ANY (internal.staff_permissions(v_caller ->> 'owner',
                                                       v_caller ->> 'user')))) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.app_users
     SET role_id = coalesce(v_role, role_id),
         is_active = coalesce((args ->> 'p_is_active')::boolean, is_active),
         permission_version = coalesce(permission_version, 1) + 1,
         updated_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND user_id = v_target;
  IF NOT FOUND THEN
    RETURN internal.refuse('user_not_found');
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

-- Replaces a role's permission rows. A staff admin may give a role only what the admin holds.
CREATE OR REPLACE FUNCTION public.replace_role_permissions(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_role text := args ->> 'p_role_id';
  p jsonb;
  v_ids text[] := ARRAY[]::text[];
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  v_owner := v_caller ->> 'owner';
  IF NOT EXISTS (SELECT 1 FROM public.roles WHERE owner_uid = v_owner AND id = v_role) THEN
    RETURN internal.refuse('role_not_found');
  END IF;
  IF jsonb_typeof(args -> 'p_permissions') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF internal.role_grants_beyond_caller(v_caller, ARRAY(
       SELECT e ->> 'permission_name' FROM jsonb_array_elements(args -> 'p_permissions') e
        WHERE coalesce(btrim(e ->> 'permission_id'), '') <> '')) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  FOR p IN SELECT * FROM jsonb_array_elements(args -> 'p_permissions') LOOP
    CONTINUE WHEN coalesce(btrim(p ->> 'permission_id'), '') = '';
    v_ids := v_ids || (p ->> 'permission_id');
    INSERT INTO public.role_permissions (id, owner_uid, role_id, permission_id, permission_name,
                                         created_at, updated_at, deleted, deleted_at)
    VALUES (gen_random_uuid()::text, v_owner, v_role, p ->> 'permission_id', p ->> 'permission_name',
            now(), now(), false, NULL)
    ON CONFLICT (owner_uid, role_id, permission_id) DO UPDATE
      SET permission_name = EXCLUDED.permission_name, deleted = false, deleted_at = NULL,
          updated_at = now();
  END LOOP;
  UPDATE public.role_permissions SET deleted = true, deleted_at = now(), updated_at = now()
   WHERE owner_uid = v_owner AND role_id = v_role AND NOT coalesce(deleted, false)
     AND NOT (permission_id = ANY (v_ids));
  UPDATE public.roles SET permission_version = coalesce(permission_version, 1) + 1, updated_at = now()
   WHERE owner_uid = v_owner AND id = v_role;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.replace_user_permission_overrides(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_user text := args ->> 'p_target_user_id';
  v_refusal text := internal.access_change_refusal(v_caller, v_user);
  o jsonb;
  v_id text;
  v_taken boolean;
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN internal.refuse(v_refusal);
  END IF;
  v_owner := v_caller ->> 'owner';
  IF NOT EXISTS (SELECT 1 FROM public.app_users WHERE owner_uid = v_owner AND user_id = v_user) THEN
    RETURN internal.refuse('user_not_found');
  END IF;
  IF jsonb_typeof(args -> 'p_overrides') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF cardinality(internal.grants_beyond_caller(v_caller, v_user, ARRAY(
       SELECT e ->> 'permission_name' FROM jsonb_array_elements(args -> 'p_overrides') e
        WHERE coalesce((e ->> 'allowed')::boolean, false)
          AND coalesce(btrim(e ->> 'permission_name'), '') <> ''))) > 0 THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.user_permission_overrides SET deleted = true, deleted_at = now(), updated_at = now()
   WHERE owner_uid = v_owner AND user_id = v_user AND NOT coalesce(deleted, false);
  FOR o IN SELECT * FROM jsonb_array_elements(args -> 'p_overrides') LOOP
    CONTINUE WHEN coalesce(btrim(o ->> 'permission_name'), '') = '';
    v_id := nullif(btrim(coalesce(o ->> 'override_id', '')), '');
    -- An id that names another business's or user's row is never reused.
    IF v_id IS NOT NULL THEN
      SELECT owner_uid <> v_owner OR user_id IS DISTINCT FROM v_user INTO v_taken
        FROM public.user_permission_overrides WHERE id = v_id;
      IF coalesce(v_taken, false) THEN
        v_id := NULL;
      END IF;
    END IF;
    INSERT INTO public.user_permission_overrides AS t (id, owner_uid, user_id, permission_id,
      permission_name, allowed, version, reason, created_at, updated_at, deleted, deleted_at)
    VALUES (coalesce(v_id, gen_random_uuid()::text), v_owner, v_user,
            coalesce((SELECT id FROM public.permissions
                       WHERE owner_uid = v_owner AND name = o ->> 'permission_name'
                         AND NOT coalesce(deleted, false) LIMIT 1), o ->> 'permission_name'),
            o ->> 'permission_name', coalesce((o ->> 'allowed')::boolean, false), 1,
            o ->> 'reason', now(), now(), false, NULL)
    ON CONFLICT (id) DO UPDATE
      SET permission_id = EXCLUDED.permission_id, permission_name = EXCLUDED.permission_name,
          allowed = EXCLUDED.allowed, version = 1, reason = EXCLUDED.reason,
          updated_at = now(), deleted = false, deleted_at = NULL
      WHERE t.owner_uid = v_owner AND t.user_id = v_user;
  END LOOP;
  UPDATE public.app_users SET permission_version = coalesce(permission_version, 1) + 1,
                              updated_at = now()
   WHERE owner_uid = v_owner AND user_id = v_user;
  RETURN jsonb_build_object('ok', true);
END $$;
