-- Second round of access hardening: device-slot bookkeeping for force releases, and the helpers
-- the procedures of the earlier files call (plpgsql resolves them when called).

-- ------------------------------------------------------------------ device slots
-- Which session last claimed a device's slot, and whether an administrator released it by force.
-- A force-released device claims again only from a new session: a new sign-in or a new code.
ALTER TABLE public.user_devices ADD COLUMN IF NOT EXISTS claim_session text;
ALTER TABLE public.user_devices ADD COLUMN IF NOT EXISTS force_released boolean NOT NULL
  DEFAULT false;

-- The session a caller acts in: a staff session by its row, an owner by its token's session.
CREATE OR REPLACE FUNCTION internal.caller_session(p_caller jsonb) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE WHEN p_caller ->> 'kind' = 'staff' THEN 'staff:' || (p_caller ->> 'session')
              ELSE 'owner:' || coalesce(nullif(current_setting('quorvane.caller_claims', true), '')::jsonb
                                        ->> 'session_id', '') END
$$;

-- Whether a write from this device must be refused because the device no longer holds the
-- user's slot: another device holds it, or it was released by force in the caller's session.
CREATE OR REPLACE FUNCTION internal.device_slot_lost(p_caller jsonb, p_device text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT EXISTS (SELECT 1 FROM public.user_devices
                  WHERE user_id = p_caller ->> 'user' AND is_primary
                    AND device_id IS DISTINCT FROM p_device)
      OR EXISTS (SELECT 1 FROM public.user_devices
                  WHERE user_id = p_caller ->> 'user' AND device_id = p_device
                    AND force_released AND claim_session = internal.caller_session(p_caller))
$$;

-- The device a staff session is bound to (its first slot claim), none for an owner.
CREATE OR REPLACE FUNCTION internal.session_device(p_caller jsonb) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT device_id FROM internal.staff_sessions
   WHERE p_caller ->> 'kind' = 'staff' AND id = (p_caller ->> 'session')::bigint
$$;

-- ------------------------------------------------------------------ access-record keys
-- A database made while these keys lacked the owner gets the owner-scoped key (fresh databases
-- have it from the table definitions).
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES ('roles', 'id'), ('app_users', 'user_id'), ('permissions', 'id'),
                                 ('qr_login_tokens', 'token_id')) AS v(tbl, key_column)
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

-- ------------------------------------------------------------------ disabled owners
-- Disabling an owner closes the business: every staff session and every credential still open
-- ends now, so enabling the account again revives none of them; the gateway closes the owner's
-- and the staff's realtime channels.
CREATE OR REPLACE FUNCTION internal.close_disabled_business() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
BEGIN
  UPDATE internal.staff_sessions SET revoked_at = now()
   WHERE owner_uid = NEW.id AND revoked_at IS NULL;
  PERFORM set_config('quorvane.trusted_write', 'on', true);
  UPDATE public.qr_login_tokens
     SET expires_at = now(), updated_at = internal.next_stamp(updated_at)
   WHERE owner_uid = NEW.id AND (expires_at IS NULL OR expires_at > now());
  PERFORM set_config('quorvane.trusted_write', 'off', true);
  PERFORM pg_notify('quorvane_realtime', jsonb_build_object('account_disabled', NEW.id)::text);
  RETURN NULL;
END $$;

DROP TRIGGER IF EXISTS close_disabled_business ON auth.users;
CREATE TRIGGER close_disabled_business AFTER UPDATE OF disabled ON auth.users
  FOR EACH ROW WHEN (NEW.disabled AND NOT OLD.disabled)
  EXECUTE FUNCTION internal.close_disabled_business();

-- ------------------------------------------------------------------ credential lifetimes
-- Credentials stored before their lives were bounded get the bound now (the login-token trigger
-- lowers them); rows already within it are left alone.
UPDATE public.qr_login_tokens SET expires_at = expires_at
 WHERE expires_at IS NULL
    OR (coalesce(credential_type, 'qr') = 'otp' OR otp_hash IS NOT NULL)
       AND (max_uses IS NULL OR max_uses > 1 OR expires_at > now() + interval '60 minutes')
    OR expires_at > now() + interval '30 days';

-- ------------------------------------------------------------------ staff deletions
-- A staff deletion of a reviewable record: the stored row, marked pending delete by the caller,
-- with the server's time and the stored row as its snapshot. What the device sent for these
-- fields is ignored, so no device can stamp the record into the future or in another's name.
CREATE OR REPLACE FUNCTION internal.staff_pending_delete(p_caller jsonb, p_old jsonb,
                                                         p_sent jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT (p_old - 'server_changed_at') || jsonb_build_object(
    'review_status', 1,
    'pending_by_user_id', p_caller ->> 'user',
    'pending_by_device_name', coalesce(p_sent ->> 'pending_by_device_name',
                                       p_old ->> 'pending_by_device_name'),
    'pending_at', internal.ts_text(now()),
    'pre_edit_snapshot', CASE WHEN coalesce((p_old ->> 'review_status')::bigint, 0) = 1
                                   AND coalesce(btrim(p_old ->> 'pre_edit_snapshot'), '') <> ''
                              THEN p_old ->> 'pre_edit_snapshot'
                              ELSE (p_old - 'server_changed_at')::text END,
    'updated_at', internal.ts_text(internal.next_stamp((p_old ->> 'updated_at')::timestamptz)),
    'updated_by_user_id', p_caller ->> 'user',
    'updated_by_device_id', coalesce(p_sent ->> 'updated_by_device_id',
                                     p_old ->> 'updated_by_device_id'))
$$;
