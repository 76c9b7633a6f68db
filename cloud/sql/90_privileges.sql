-- Function ownership and execute rights, applied last so that every function above is covered.
DO $$
DECLARE
  f record;
BEGIN
  FOR f IN
    SELECT p.oid::regprocedure AS sig, n.nspname AS schema, p.proname AS name
      FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
     WHERE n.nspname IN ('public', 'internal', 'auth')
       AND p.proname NOT IN ('admin_add_user', 'admin_disable_user')
       AND NOT EXISTS (SELECT 1 FROM pg_depend d
                        WHERE d.objid = p.oid AND d.deptype = 'e')
  LOOP
    EXECUTE format('ALTER FUNCTION %s OWNER TO quorvane_api', f.sig);
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f.sig);
  END LOOP;
  -- The procedures devices call: reachable by both request roles; each checks its caller.
  FOR f IN
    SELECT p.oid::regprocedure AS sig
      FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
     WHERE n.nspname = 'public' AND p.prosecdef
       AND pg_get_function_identity_arguments(p.oid) = 'args jsonb'
       AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e')
  LOOP
    EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO quorvane_anonymous, quorvane_user', f.sig);
  END LOOP;
END $$;

REVOKE ALL ON FUNCTION auth.admin_add_user(text, text), auth.admin_disable_user(text) FROM PUBLIC;
-- Used inside row-level security policies, so the request roles evaluate it.
GRANT EXECUTE ON FUNCTION internal.jwt_sub() TO quorvane_user, quorvane_anonymous;
GRANT EXECUTE ON FUNCTION internal.safe_server_ts() TO quorvane_user, quorvane_anonymous;
-- Used by the indexes on item keys, so every role that writes items or batches evaluates it.
GRANT EXECUTE ON FUNCTION internal.item_key(text) TO quorvane_user, quorvane_anonymous;
-- Used by table writes, which read the times of each row as they arrive.
GRANT EXECUTE ON FUNCTION internal.client_row(text, jsonb), internal.client_instant(text, text),
                          internal.stamp_columns(), internal.ts_text(timestamptz)
  TO quorvane_user;
-- The gateway's own calls, made under its login role.
GRANT EXECUTE ON FUNCTION auth.password_precheck(jsonb), auth.password_grant(jsonb),
                          auth.refresh_grant(jsonb), auth.logout(jsonb),
                          auth.get_user(jsonb), internal.realtime_fetch(bigint),
                          internal.realtime_staff_scope(text, text),
                          internal.note_otp_code_collision(text)
  TO quorvane_gateway;

-- Private tables, including those made after the row-level security file: the procedure role
-- reaches them, nobody else does.
DO $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT schemaname, tablename FROM pg_tables WHERE schemaname IN ('internal', 'auth') LOOP
    EXECUTE format('ALTER TABLE %I.%I ENABLE ROW LEVEL SECURITY', t.schemaname, t.tablename);
    EXECUTE format('ALTER TABLE %I.%I FORCE ROW LEVEL SECURITY', t.schemaname, t.tablename);
  END LOOP;
END $$;
REVOKE ALL ON ALL TABLES IN SCHEMA internal, auth
  FROM PUBLIC, quorvane_anonymous, quorvane_user, quorvane_gateway;
GRANT ALL ON ALL TABLES IN SCHEMA internal, auth TO quorvane_api;
GRANT ALL ON ALL SEQUENCES IN SCHEMA internal, auth, public TO quorvane_api;

-- No request holds a database worker past the gateway's statement time-out (the setting, in
-- seconds; 0 turns it off). Taken by the gateway's connections made after this file is loaded.
INSERT INTO internal.settings (key, value) VALUES ('gateway_statement_timeout_seconds', '30')
ON CONFLICT (key) DO NOTHING;
DO $$
BEGIN
  EXECUTE format('ALTER ROLE quorvane_gateway IN DATABASE %I SET statement_timeout = %L',
                 current_database(),
                 (greatest(0, internal.setting_int('gateway_statement_timeout_seconds', 30))
                  * 1000)::text);
END $$;
