-- Extensions, roles, schemas and the request-context helpers every later file uses.
-- Re-runnable: every statement tolerates an object that already exists.
-- Extensions live in their own schema, out of reach of the request roles.
CREATE SCHEMA IF NOT EXISTS extensions;
REVOKE ALL ON SCHEMA extensions FROM PUBLIC;
CREATE EXTENSION IF NOT EXISTS pgcrypto SCHEMA extensions;

DO $$
BEGIN
  -- Owns the procedures; reaches every table but has no login and owns no data.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvane_api') THEN
    CREATE ROLE quorvane_api NOLOGIN BYPASSRLS;
  END IF;
  -- The two request roles the gateway switches to per request.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvane_user') THEN
    CREATE ROLE quorvane_user NOLOGIN NOBYPASSRLS;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvane_anonymous') THEN
    CREATE ROLE quorvane_anonymous NOLOGIN NOBYPASSRLS;
  END IF;
  -- The gateway's login role; its password is set by the operator (dev-up), never here.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvane_gateway') THEN
    CREATE ROLE quorvane_gateway NOLOGIN NOBYPASSRLS NOINHERIT;
  END IF;
END $$;

ALTER ROLE quorvane_gateway NOBYPASSRLS NOINHERIT NOSUPERUSER NOCREATEDB NOCREATEROLE;
GRANT quorvane_user TO quorvane_gateway;
GRANT quorvane_anonymous TO quorvane_gateway;

CREATE SCHEMA IF NOT EXISTS auth;
CREATE SCHEMA IF NOT EXISTS internal;
REVOKE ALL ON SCHEMA auth, internal FROM PUBLIC;
GRANT USAGE ON SCHEMA auth TO quorvane_api, quorvane_gateway;
GRANT USAGE ON SCHEMA extensions TO quorvane_api;
GRANT USAGE ON SCHEMA internal TO quorvane_api, quorvane_user, quorvane_anonymous,
  quorvane_gateway;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO quorvane_user, quorvane_anonymous, quorvane_api;

CREATE OR REPLACE FUNCTION internal.jwt_role() RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions AS $$
  SELECT nullif(nullif(current_setting('quorvane.caller_claims', true), '')::jsonb ->> 'role', '')
$$;

CREATE OR REPLACE FUNCTION internal.client_addr() RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions AS $$
  SELECT coalesce(nullif(current_setting('quorvane.client_addr', true), ''), 'unknown')
$$;

-- Credentials are compared in one canonical form: trimmed and upper-cased.
CREATE OR REPLACE FUNCTION internal.token_hash(t text) RETURNS bytea
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions, public AS $$
  SELECT CASE WHEN t IS NULL OR btrim(t) = '' THEN NULL
              ELSE extensions.digest(convert_to(upper(btrim(t)), 'UTF8'), 'sha256') END
$$;

-- One-time codes are published with a hyphen and claimed without; both hash alike.
CREATE OR REPLACE FUNCTION internal.otp_hash(t text) RETURNS bytea
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions, public AS $$
  SELECT CASE WHEN t IS NULL OR regexp_replace(t, '[-\s]', '', 'g') = '' THEN NULL
              ELSE extensions.digest(convert_to(upper(regexp_replace(t, '[-\s]', '', 'g')), 'UTF8'),
                                 'sha256') END
$$;

CREATE OR REPLACE FUNCTION internal.ts_text(t timestamptz) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, extensions AS $$
  SELECT CASE WHEN t IS NULL THEN NULL
              ELSE to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"') END
$$;

-- A time a client sends, read as the instant it names: a date and time of day with an optional
-- zone, as devices write them. Anything else (an era such as "BC", "infinity", a relative word
-- such as "tomorrow", a text that does not parse) is refused with SQLSTATE 22007, which the
-- gateway answers 400, so the request stores nothing. Null stays null.
CREATE OR REPLACE FUNCTION internal.client_instant(p_text text, p_what text) RETURNS timestamptz
LANGUAGE plpgsql STABLE SET search_path = pg_catalog AS $$
DECLARE
  v_at timestamptz;
BEGIN
  IF p_text IS NULL THEN
    RETURN NULL;
  END IF;
  IF p_text ~ ('^\s*[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}'
               '([Tt ][0-9]{1,2}:[0-9]{2}(:[0-9]{2}(\.[0-9]+)?)?)?'
               '\s*([Zz]|UTC|[+-][0-9]{1,2}(:?[0-9]{2}(:?[0-9]{2})?)?)?\s*$') THEN
    BEGIN
      v_at := p_text::timestamptz;
    EXCEPTION WHEN others THEN
      v_at := NULL;
    END;
  END IF;
  IF v_at IS NULL OR NOT isfinite(v_at) OR v_at < '0001-01-01T00:00:00Z' THEN
    RAISE EXCEPTION USING ERRCODE = '22007',
      MESSAGE = format('%s must be a date and time such as 2024-01-02T03:04:05Z', p_what);
  END IF;
  RETURN v_at;
END $$;

-- A client's stamp of its change: the instant it names, never later than the server's now, so no
-- device's clock keeps a later write out (a clock a little ahead loses nothing: its write is
-- stored at now).
CREATE OR REPLACE FUNCTION internal.client_stamp(p_text text, p_what text) RETURNS timestamptz
LANGUAGE sql STABLE SET search_path = pg_catalog, internal AS $$
  SELECT least(internal.client_instant(p_text, p_what), now())
$$;

-- The columns of a row whose times order its writes and review requests (newer wins by them):
-- bounded by now as they arrive. Other times of a row (a sale's date, a cheque's, a code's
-- expiry, when a record was made) are the business's own; they are only read as instants.
CREATE OR REPLACE FUNCTION internal.stamp_columns() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT ARRAY['updated_at', 'app_lock_updated_at', 'pending_at']
$$;

-- A row a client sends for a table, with every time it holds read as an instant (refused as
-- client_instant refuses) and its stamps bounded by now, before any comparison reads them.
CREATE OR REPLACE FUNCTION internal.client_row(p_table text, p_row jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, internal AS $$
DECLARE
  v_row jsonb := p_row;
  v_column text;
  v_at timestamptz;
BEGIN
  IF jsonb_typeof(p_row) IS DISTINCT FROM 'object' THEN
    RETURN p_row;
  END IF;
  FOR v_column IN
    SELECT a.attname::text FROM pg_attribute a
     WHERE a.attrelid = to_regclass(format('public.%I', p_table)) AND a.attnum > 0
       AND NOT a.attisdropped AND a.atttypid = 'timestamptz'::regtype
       AND jsonb_typeof(p_row -> a.attname::text) IS DISTINCT FROM 'null'
       AND p_row ? a.attname::text
  LOOP
    IF jsonb_typeof(p_row -> v_column) <> 'string' THEN
      PERFORM internal.client_instant('not a text', format('%s.%s', p_table, v_column));
    END IF;
    v_at := internal.client_instant(p_row ->> v_column, format('%s.%s', p_table, v_column));
    IF v_column = ANY (internal.stamp_columns()) AND v_at > now() THEN
      v_row := v_row || jsonb_build_object(v_column, internal.ts_text(now()));
    END IF;
  END LOOP;
  RETURN v_row;
END $$;

-- Tunables the operator may change without a new release.
CREATE TABLE IF NOT EXISTS internal.settings (
  key text PRIMARY KEY,
  value text NOT NULL
);
INSERT INTO internal.settings (key, value) VALUES
  ('claim_failures_per_address', '30'),
  ('claim_failures_per_code', '5'),
  ('claim_failure_window_seconds', '900'),
  ('device_slot_stale_seconds', '900'),
  ('otp_codes_per_owner', '30'),
  ('otp_code_window_seconds', '900'),
  ('sign_in_failures_per_account', '10'),
  ('sign_in_failures_per_address', '10'),
  ('sign_in_free_failures', '3'),
  ('sign_in_failure_window_seconds', '900')
ON CONFLICT (key) DO NOTHING;

CREATE OR REPLACE FUNCTION internal.setting_int(k text, fallback integer) RETURNS integer
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT coalesce((SELECT value::integer FROM internal.settings WHERE key = k), fallback)
$$;
