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
