-- Owner accounts, refresh tokens and the functions behind /api/auth. Only the gateway role may
-- call the sign-in functions; only the operator (a superuser connection) may add or disable users.
CREATE TABLE IF NOT EXISTS auth.users (
  id text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  email text NOT NULL,
  password_hash text NOT NULL,
  disabled boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS users_email_key ON auth.users (lower(email));

CREATE TABLE IF NOT EXISTS auth.refresh_tokens (
  id bigserial PRIMARY KEY,
  token_hash bytea NOT NULL UNIQUE,
  user_id text NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  session_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  revoked_at timestamptz
);
CREATE INDEX IF NOT EXISTS refresh_tokens_user_idx ON auth.refresh_tokens (user_id);
CREATE INDEX IF NOT EXISTS refresh_tokens_session_idx ON auth.refresh_tokens (session_id);

-- Failed password sign-ins, counted per account (the e-mail as typed, known or not) and per
-- client address. The e-mail is kept as its digest (auth.sign_in_key), so a failure is recorded
-- whatever the length of what was typed.
CREATE TABLE IF NOT EXISTS auth.sign_in_failures (
  id bigserial PRIMARY KEY,
  email_key bytea NOT NULL,
  client_addr text NOT NULL,
  failed_at timestamptz NOT NULL DEFAULT now()
);
-- A table made when failures kept the e-mail itself: those short-lived rows go with the column.
ALTER TABLE auth.sign_in_failures ADD COLUMN IF NOT EXISTS email_key bytea;
DELETE FROM auth.sign_in_failures WHERE email_key IS NULL;
ALTER TABLE auth.sign_in_failures ALTER COLUMN email_key SET NOT NULL;
ALTER TABLE auth.sign_in_failures DROP COLUMN IF EXISTS email;
CREATE INDEX IF NOT EXISTS sign_in_failures_email_key_idx
  ON auth.sign_in_failures (email_key, failed_at);
CREATE INDEX IF NOT EXISTS sign_in_failures_addr_idx
  ON auth.sign_in_failures (client_addr, failed_at);
CREATE INDEX IF NOT EXISTS sign_in_failures_failed_at_idx ON auth.sign_in_failures (failed_at);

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

-- Device tokens: a device that signs in to an account with its password is given a token for
-- that account (made by the gateway, unguessable), and presents it on its next password
-- sign-ins. Only its hash is kept. A sign-in presenting a token of the account that still counts
-- is not held back by failures of others (of its address, of the e-mail there or elsewhere): a
-- neighbour behind the owner's address cannot tell the owner's device from itself by the
-- address, but has no token. Such a sign-in has a small limit of its own: each wrong password
-- with the token counts against it, and a token that failed that often counts no more (its
-- device signs in as one without a token, and is given a new token once it gets in). A token
-- unused for the days below counts no more either; an account keeps its newest tokens only.
CREATE TABLE IF NOT EXISTS auth.device_tokens (
  token_hash bytea PRIMARY KEY,
  user_id text NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  failures integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  used_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS device_tokens_user_idx ON auth.device_tokens (user_id, used_at);
INSERT INTO internal.settings (key, value) VALUES ('sign_in_device_token_failures', '5'),
  ('sign_in_device_token_days', '90'), ('sign_in_device_tokens_per_account', '20')
ON CONFLICT (key) DO NOTHING;

-- Whether this address must wait before it tries this account again. Guessing is held back
-- where it happens, so that nobody can lock an owner out from elsewhere:
-- - an address that failed on the account waits a growing delay after its first few failures;
-- - an address that failed on the account waits out the window once the account as a whole has
--   used up its failures;
-- - an address that used up its failures over any accounts waits out the window, for every
--   account alike (whether an account signed in from there is nobody's business at the address;
--   the owner's devices there present their device tokens and are not held back);
-- - once the account has used up its failures, an address it never signed in from is checked
--   only after a delay since the account's last failure that doubles with each further failure,
--   so the guesses checked against one account in a window stay bounded however many addresses
--   guess. An address the account signed in from lately is not held back by failures elsewhere.
-- What failures of an e-mail are counted by: a fixed-size digest of the e-mail as typed
-- (trimmed, lower case), so no e-mail is too long to be counted.
CREATE OR REPLACE FUNCTION auth.sign_in_key(p_email text) RETURNS bytea
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT sha256(convert_to(lower(btrim(coalesce(p_email, ''))), 'UTF8'))
$$;

-- The longest e-mail address and password a sign-in takes; a longer one is refused before any
-- hash is computed.
CREATE OR REPLACE FUNCTION auth.sign_in_too_long(p_email text, p_password text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT length(coalesce(p_email, '')) > 254 OR length(coalesce(p_password, '')) > 1024
$$;

-- Password hashes. The slow hash reads at most 72 bytes, so it is given a fixed-length digest of
-- the whole password (64 hex digits) and every character counts. Such a hash is marked by its
-- prefix; a hash without it, made before, hashed the password itself and is still checked that
-- way until the account's next sign-in replaces it.
CREATE OR REPLACE FUNCTION auth.password_digest(p_password text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT encode(sha256(convert_to(coalesce(p_password, ''), 'UTF8')), 'hex')
$$;

CREATE OR REPLACE FUNCTION auth.hash_password(p_password text) RETURNS text
LANGUAGE sql VOLATILE SET search_path = pg_catalog, extensions, auth AS $$
  SELECT 'sha256:' || crypt(auth.password_digest(p_password), gen_salt('bf', 10))
$$;

CREATE OR REPLACE FUNCTION auth.is_whole_password_hash(p_hash text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT starts_with(coalesce(p_hash, ''), 'sha256:')
$$;

CREATE OR REPLACE FUNCTION auth.password_matches(p_password text, p_hash text) RETURNS boolean
LANGUAGE sql VOLATILE SET search_path = pg_catalog, extensions, auth AS $$
  SELECT CASE WHEN auth.is_whole_password_hash(p_hash)
              THEN crypt(auth.password_digest(p_password), substr(p_hash, 8)) = substr(p_hash, 8)
              ELSE crypt(p_password, p_hash) = p_hash END
$$;

-- Whether the account of the e-mail (trimmed, lower case) signed in from the address within the
-- known-address days.
CREATE OR REPLACE FUNCTION auth.signed_in_from(p_email text, p_addr text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, auth, internal AS $$
  SELECT EXISTS (
    SELECT 1 FROM auth.sign_in_successes s JOIN auth.users u ON u.id = s.user_id
     WHERE lower(u.email) = p_email AND s.client_addr = p_addr
       AND s.signed_in_at > now() - make_interval(
             days => internal.setting_int('sign_in_known_address_days', 30)))
$$;

-- The hash of the device token a sign-in of the e-mail (trimmed, lower case) presents, while it
-- counts: issued for that e-mail's account, failed fewer times than its limit and used within
-- the days; else null.
CREATE OR REPLACE FUNCTION auth.counting_device_token(p_email text, p_token text) RETURNS bytea
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, auth, internal AS $$
  SELECT t.token_hash FROM auth.device_tokens t JOIN auth.users u ON u.id = t.user_id
   WHERE t.token_hash = internal.token_hash(p_token) AND lower(u.email) = p_email
     AND t.failures < internal.setting_int('sign_in_device_token_failures', 5)
     AND t.used_at > now() - make_interval(
           days => internal.setting_int('sign_in_device_token_days', 90))
$$;

-- Keeps the hash of a new device token for the account, and only the account's newest tokens.
CREATE OR REPLACE FUNCTION auth.keep_device_token(p_user_id text, p_token text) RETURNS void
LANGUAGE sql VOLATILE SET search_path = pg_catalog, extensions, auth, internal AS $$
  INSERT INTO auth.device_tokens (token_hash, user_id) VALUES (internal.token_hash(p_token), p_user_id)
  ON CONFLICT (token_hash) DO NOTHING;
  DELETE FROM auth.device_tokens
   WHERE user_id = p_user_id AND token_hash NOT IN (
     SELECT token_hash FROM auth.device_tokens WHERE user_id = p_user_id
      ORDER BY used_at DESC, created_at DESC
      LIMIT internal.setting_int('sign_in_device_tokens_per_account', 20));
$$;

CREATE OR REPLACE FUNCTION auth.sign_in_limited(p_email text, p_addr text) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, auth, internal AS $$
  WITH w AS (
    SELECT make_interval(secs => internal.setting_int('sign_in_failure_window_seconds', 900)) AS win,
           internal.setting_int('sign_in_failures_per_account', 10) AS per_account,
           internal.setting_int('sign_in_free_failures', 3) AS free
  ), f AS (
    SELECT count(*) FILTER (WHERE email_key = e.key AND client_addr = p_addr) AS pair,
           max(failed_at) FILTER (WHERE email_key = e.key AND client_addr = p_addr) AS pair_last,
           count(*) FILTER (WHERE email_key = e.key) AS account,
           max(failed_at) FILTER (WHERE email_key = e.key) AS account_last,
           count(*) FILTER (WHERE client_addr = p_addr) AS address
      FROM auth.sign_in_failures, w, (SELECT auth.sign_in_key(p_email) AS key) e
     WHERE (email_key = e.key OR client_addr = p_addr) AND failed_at > now() - w.win
  ), k AS (
    SELECT auth.signed_in_from(p_email, p_addr) AS known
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

-- Notes a failed sign-in of the e-mail's digest at the address. Every rule reads failures of the
-- last window only, so older ones go as new ones come (a bounded batch each time, so no sign-in
-- pays for a backlog at once).
CREATE OR REPLACE FUNCTION auth.note_sign_in_failure(p_key bytea, p_addr text) RETURNS void
LANGUAGE sql VOLATILE SET search_path = pg_catalog, extensions, auth, internal AS $$
  DELETE FROM auth.sign_in_failures WHERE id IN (
    SELECT id FROM auth.sign_in_failures
     WHERE failed_at < now() - make_interval(
             secs => internal.setting_int('sign_in_failure_window_seconds', 900))
     ORDER BY failed_at LIMIT 100 FOR UPDATE SKIP LOCKED);
  INSERT INTO auth.sign_in_failures (email_key, client_addr) VALUES (p_key, p_addr);
$$;

-- The subject of the caller's access token, as the gateway set it for this transaction; none once
-- the account is disabled, so a disabled owner's unexpired token reaches nothing.
CREATE OR REPLACE FUNCTION internal.jwt_sub() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, extensions AS $$
  SELECT u.id FROM auth.users u
   WHERE u.id = nullif(nullif(current_setting('quorvane.caller_claims', true), '')::jsonb ->> 'sub', '')
     AND NOT u.disabled
$$;

-- A new random refresh token for a session; only its hash is kept.
CREATE OR REPLACE FUNCTION auth.issue_refresh_token(p_user_id text, p_session uuid) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  v_token text := encode(gen_random_bytes(32), 'hex');
BEGIN
  INSERT INTO auth.refresh_tokens (token_hash, user_id, session_id, expires_at)
  VALUES (internal.token_hash(v_token), p_user_id, p_session, now() + interval '30 days');
  RETURN v_token;
END $$;

-- Why a password sign-in is refused before its password is hashed, or null: "rate_limited" while
-- the address must wait (auth.sign_in_limited), whatever the password, unless the sign-in
-- presents a device token of the account that counts; "too_long" for an e-mail or password
-- beyond auth.sign_in_too_long and "malformed" for one the gateway found a U+0000 in
-- ("malformed": true), each counted as a failure: against the token when one that counts is
-- presented (as a wrong password with it is), else of the e-mail at the address. A token that
-- fails out meanwhile leaves the sign-in to its address's wait. Takes {"email","password",
-- "malformed","device_token","client_addr"}.
CREATE OR REPLACE FUNCTION auth.sign_in_refusal(args jsonb) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  v_email text := lower(btrim(coalesce(args ->> 'email', '')));
  v_addr text := coalesce(nullif(btrim(args ->> 'client_addr'), ''), 'unknown');
  v_token bytea := auth.counting_device_token(v_email, args ->> 'device_token');
  v_reason text;
BEGIN
  IF v_token IS NULL AND auth.sign_in_limited(v_email, v_addr) THEN
    RETURN 'rate_limited';
  END IF;
  IF auth.sign_in_too_long(v_email, args ->> 'password') THEN
    v_reason := 'too_long';
  ELSIF coalesce((args ->> 'malformed')::boolean, false) THEN
    v_reason := 'malformed';
  ELSE
    RETURN NULL;
  END IF;
  IF v_token IS NOT NULL THEN
    UPDATE auth.device_tokens SET failures = failures + 1
     WHERE token_hash = v_token
       AND failures < internal.setting_int('sign_in_device_token_failures', 5);
    IF FOUND THEN
      RETURN v_reason;
    END IF;
    IF auth.sign_in_limited(v_email, v_addr) THEN
      RETURN 'rate_limited';
    END IF;
  END IF;
  PERFORM auth.note_sign_in_failure(auth.sign_in_key(v_email), v_addr);
  RETURN v_reason;
END $$;

-- The gateway asks this before a sign-in takes a place in its queue, so that one refused
-- before its hash never waits for a worker: {"ok": true, "account": <digest of the e-mail>,
-- "known": <the account signed in from this address lately, or the sign-in presents a device
-- token of it that counts>, "token_counts"}, or {"ok": false, "reason", "token_counts"} as
-- auth.sign_in_refusal. "known" sign-ins have places of their own in the queue; "token_counts"
-- says whether the presented device token counts (once it does not, it never counts again).
CREATE OR REPLACE FUNCTION auth.password_precheck(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  v_reason text := auth.sign_in_refusal(args);
  v_email text := lower(btrim(coalesce(args ->> 'email', '')));
  v_token_counts boolean :=
    auth.counting_device_token(v_email, args ->> 'device_token') IS NOT NULL;
BEGIN
  IF v_reason IS NOT NULL THEN
    RETURN jsonb_build_object('ok', false, 'reason', v_reason, 'token_counts', v_token_counts);
  END IF;
  RETURN jsonb_build_object('ok', true, 'account', encode(auth.sign_in_key(v_email), 'hex'),
    'token_counts', v_token_counts,
    'known', v_token_counts
             OR auth.signed_in_from(v_email,
                  coalesce(nullif(btrim(args ->> 'client_addr'), ''), 'unknown')));
END $$;

-- {"email","password","malformed","device_token","new_device_token","client_addr"} ->
-- {"ok", "user": {"id","email"}, "refresh_token", "session_id", "device_token"}, or
-- {"ok": false, "reason"}: a refusal before the hash (auth.sign_in_refusal, checked again here),
-- "invalid_credentials" or "user_disabled". Serialised per account so that concurrent guesses
-- are counted one after another; the address of every successful sign-in is noted. A wrong
-- password with a device token that counts is counted against the token, not the address or
-- the e-mail. A sign-in without such a token is given "new_device_token" (made by the gateway)
-- as its device token; one with it keeps its token.
CREATE OR REPLACE FUNCTION auth.password_grant(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  u auth.users;
  v_session uuid := gen_random_uuid();
  v_email text := lower(btrim(coalesce(args ->> 'email', '')));
  v_password text := coalesce(args ->> 'password', '');
  v_key bytea := auth.sign_in_key(v_email);
  v_addr text := coalesce(nullif(btrim(args ->> 'client_addr'), ''), 'unknown');
  v_reason text;
  v_token bytea;
  v_new_token text := nullif(btrim(args ->> 'new_device_token'), '');
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('sign-in:' || encode(v_key, 'hex')));
  v_token := auth.counting_device_token(v_email, args ->> 'device_token');
  v_reason := auth.sign_in_refusal(args);
  IF v_reason IS NOT NULL THEN
    RETURN jsonb_build_object('ok', false, 'reason', v_reason);
  END IF;
  SELECT * INTO u FROM auth.users WHERE lower(email) = v_email;
  -- Compare against a dummy hash when the e-mail is unknown or reserved, so every refusal
  -- costs alike and says nothing about which accounts exist.
  IF NOT FOUND OR auth.is_reserved_email(u.email) THEN
    PERFORM auth.hash_password(v_password);
    PERFORM auth.note_sign_in_failure(v_key, v_addr);
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_credentials');
  END IF;
  IF NOT auth.password_matches(v_password, u.password_hash) THEN
    IF v_token IS NOT NULL THEN
      UPDATE auth.device_tokens SET failures = failures + 1 WHERE token_hash = v_token;
    ELSE
      PERFORM auth.note_sign_in_failure(v_key, v_addr);
    END IF;
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_credentials');
  END IF;
  IF u.disabled THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'user_disabled');
  END IF;
  -- An older hash read only the first 72 bytes: a longer password that matched it may be
  -- another one sharing them, so the hash is replaced only from a password it read whole.
  IF NOT auth.is_whole_password_hash(u.password_hash)
     AND octet_length(convert_to(v_password, 'UTF8')) <= 72 THEN
    UPDATE auth.users SET password_hash = auth.hash_password(v_password) WHERE id = u.id;
  END IF;
  INSERT INTO auth.sign_in_successes (user_id, client_addr) VALUES (u.id, v_addr)
  ON CONFLICT (user_id, client_addr) DO UPDATE SET signed_in_at = now();
  IF v_token IS NOT NULL THEN
    UPDATE auth.device_tokens SET failures = 0, used_at = now() WHERE token_hash = v_token;
    v_new_token := NULL;
  ELSIF v_new_token IS NOT NULL THEN
    PERFORM auth.keep_device_token(u.id, v_new_token);
  END IF;
  RETURN jsonb_build_object('ok', true, 'user', jsonb_build_object('id', u.id, 'email', u.email),
                            'session_id', v_session,
                            'refresh_token', auth.issue_refresh_token(u.id, v_session))
         || CASE WHEN v_new_token IS NULL THEN '{}'::jsonb
                 ELSE jsonb_build_object('device_token', v_new_token) END;
END $$;

-- {"refresh_token"} -> a new pair; the presented token is spent and refused from then on.
CREATE OR REPLACE FUNCTION auth.refresh_grant(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  t auth.refresh_tokens;
  u auth.users;
BEGIN
  SELECT * INTO t FROM auth.refresh_tokens
   WHERE token_hash = internal.token_hash(args ->> 'refresh_token') FOR UPDATE;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_refresh_token');
  END IF;
  IF t.revoked_at IS NOT NULL THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_refresh_token');
  END IF;
  IF t.expires_at <= now() THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'invalid_refresh_token');
  END IF;
  SELECT * INTO u FROM auth.users WHERE id = t.user_id;
  IF u.disabled THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'user_disabled');
  END IF;
  UPDATE auth.refresh_tokens SET revoked_at = now() WHERE id = t.id;
  RETURN jsonb_build_object('ok', true, 'user', jsonb_build_object('id', u.id, 'email', u.email),
                            'session_id', t.session_id,
                            'refresh_token', auth.issue_refresh_token(u.id, t.session_id));
END $$;

-- {"user_id","session_id","scope"}: scope "global" ends every session of the user.
CREATE OR REPLACE FUNCTION auth.logout(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
BEGIN
  IF coalesce(args ->> 'scope', 'local') = 'global' OR args ->> 'session_id' IS NULL THEN
    UPDATE auth.refresh_tokens SET revoked_at = now()
     WHERE user_id = args ->> 'user_id' AND revoked_at IS NULL;
  ELSE
    UPDATE auth.refresh_tokens SET revoked_at = now()
     WHERE user_id = args ->> 'user_id' AND session_id = (args ->> 'session_id')::uuid
       AND revoked_at IS NULL;
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

-- {"user_id"} -> the live account, or ok false once disabled.
CREATE OR REPLACE FUNCTION auth.get_user(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, auth, internal AS $$
DECLARE
  u auth.users;
BEGIN
  SELECT * INTO u FROM auth.users WHERE id = args ->> 'user_id';
  IF NOT FOUND OR u.disabled THEN
    RETURN jsonb_build_object('ok', false, 'reason', 'user_not_found');
  END IF;
  RETURN jsonb_build_object('ok', true, 'user', jsonb_build_object(
    'id', u.id, 'email', u.email, 'created_at', internal.ts_text(u.created_at),
    'updated_at', internal.ts_text(u.updated_at)));
END $$;

-- Operator commands (superuser connection only).
CREATE OR REPLACE FUNCTION auth.admin_add_user(p_email text, p_password text) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, auth AS $$
DECLARE
  v_id text;
BEGIN
  IF p_email IS NULL OR position('@' IN p_email) = 0 THEN
    RAISE EXCEPTION 'invalid e-mail address';
  END IF;
  IF auth.is_reserved_email(p_email) THEN
    RAISE EXCEPTION 'e-mail addresses under .invalid are reserved for staff users';
  END IF;
  IF p_password IS NULL OR length(p_password) < 8 THEN
    RAISE EXCEPTION 'password must have at least 8 characters';
  END IF;
  IF auth.sign_in_too_long(btrim(p_email), p_password) THEN
    RAISE EXCEPTION 'an e-mail address has at most 254 characters and a password at most 1024';
  END IF;
  INSERT INTO auth.users (email, password_hash)
  VALUES (btrim(p_email), auth.hash_password(p_password))
  RETURNING id INTO v_id;
  RETURN v_id;
END $$;

CREATE OR REPLACE FUNCTION auth.admin_disable_user(p_email text) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, auth AS $$
DECLARE
  v_id text;
BEGIN
  UPDATE auth.users SET disabled = true, updated_at = now()
   WHERE lower(email) = lower(btrim(p_email)) RETURNING id INTO v_id;
  IF v_id IS NULL THEN
    RAISE EXCEPTION 'no such user';
  END IF;
  UPDATE auth.refresh_tokens SET revoked_at = now() WHERE user_id = v_id AND revoked_at IS NULL;
  -- The account's trigger ends its staff sessions and codes and has the gateway close its open
  -- realtime channels at once.
  RETURN v_id;
END $$;
