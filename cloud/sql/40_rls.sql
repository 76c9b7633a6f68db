-- Row-level security on every table: an owner reaches only rows whose owner_uid is the subject of
-- the access token. The public client key's role (quorvane_anonymous) has no table rights.
DO $$
DECLARE
  t text;
  v_all text[] := ARRAY['sales','purchases','factory_expenses','customers','customer_item_prices',
    'customer_payment_entries','parties','party_balance_entries','payments','items',
    'item_edit_history','stock_batches','stock_movements','employees','attendance_records',
    'employee_salary_months','roles','role_permissions','user_permission_overrides','app_users',
    'permissions','qr_login_tokens','user_devices','user_settings','user_meta',
    'processed_commands','business_mutations'];
  -- Tables the owner's device writes directly.
  v_rw text[] := ARRAY['sales','purchases','factory_expenses','customers','customer_item_prices',
    'customer_payment_entries','parties','payments','items','item_edit_history','stock_batches',
    'stock_movements','employees','attendance_records','employee_salary_months','roles',
    'role_permissions','user_permission_overrides','app_users','permissions','user_settings'];
  -- Written only by procedures; the owner reads them and may delete them in a reset.
  v_read_delete text[] := ARRAY['party_balance_entries','processed_commands','business_mutations'];
  -- Read-only to the owner.
  v_read text[] := ARRAY['user_devices','user_meta'];
BEGIN
  FOREACH t IN ARRAY v_all LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE public.%I FORCE ROW LEVEL SECURITY', t);
    EXECUTE format('REVOKE ALL ON public.%I FROM PUBLIC, quorvane_anonymous, quorvane_user, '
                   'quorvane_gateway', t);
    EXECUTE format('GRANT ALL ON public.%I TO quorvane_api', t);
    EXECUTE format('DROP POLICY IF EXISTS owner_rows ON public.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS owner_read ON public.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS owner_delete ON public.%I', t);
  END LOOP;

  FOREACH t IN ARRAY v_rw LOOP
    EXECUTE format('CREATE POLICY owner_rows ON public.%I FOR ALL TO quorvane_user '
                   'USING (owner_uid = (SELECT internal.jwt_sub())) '
                   'WITH CHECK (owner_uid = (SELECT internal.jwt_sub()))', t);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON public.%I TO quorvane_user', t);
  END LOOP;

  FOREACH t IN ARRAY v_read_delete LOOP
    EXECUTE format('CREATE POLICY owner_read ON public.%I FOR SELECT TO quorvane_user '
                   'USING (owner_uid = (SELECT internal.jwt_sub()))', t);
    EXECUTE format('CREATE POLICY owner_delete ON public.%I FOR DELETE TO quorvane_user '
                   'USING (owner_uid = (SELECT internal.jwt_sub()))', t);
    EXECUTE format('GRANT SELECT, DELETE ON public.%I TO quorvane_user', t);
  END LOOP;

  FOREACH t IN ARRAY v_read LOOP
    EXECUTE format('CREATE POLICY owner_read ON public.%I FOR SELECT TO quorvane_user '
                   'USING (owner_uid = (SELECT internal.jwt_sub()))', t);
    EXECUTE format('GRANT SELECT ON public.%I TO quorvane_user', t);
  END LOOP;
END $$;

-- Login tokens: the owner writes rows with the clear credential (moved into a hash by a trigger)
-- but can never read a hash back.
CREATE POLICY owner_rows ON public.qr_login_tokens FOR ALL TO quorvane_user
  USING (owner_uid = (SELECT internal.jwt_sub()))
  WITH CHECK (owner_uid = (SELECT internal.jwt_sub()));
GRANT SELECT (token_id, owner_uid, token, role_id, expires_at, max_uses, use_count, used_by, email,
              name, retail_customer_id, credential_type, created_at, used_at, updated_at, otp,
              server_changed_at)
  ON public.qr_login_tokens TO quorvane_user;
GRANT INSERT (token_id, owner_uid, token, role_id, expires_at, max_uses, use_count, used_by, email,
              name, retail_customer_id, credential_type, created_at, used_at, updated_at, otp),
      UPDATE (token_id, owner_uid, token, role_id, expires_at, max_uses, use_count, used_by, email,
              name, retail_customer_id, credential_type, created_at, used_at, updated_at, otp),
      DELETE
  ON public.qr_login_tokens TO quorvane_user;

-- Private tables: no policy and no grant except to the procedure role.
ALTER TABLE internal.staff_sessions ENABLE ROW LEVEL SECURITY;
ALTER TABLE internal.staff_sessions FORCE ROW LEVEL SECURITY;
ALTER TABLE internal.claim_failures ENABLE ROW LEVEL SECURITY;
ALTER TABLE internal.claim_failures FORCE ROW LEVEL SECURITY;
ALTER TABLE internal.review_snapshots ENABLE ROW LEVEL SECURITY;
ALTER TABLE internal.review_snapshots FORCE ROW LEVEL SECURITY;
ALTER TABLE internal.realtime_outbox ENABLE ROW LEVEL SECURITY;
ALTER TABLE internal.realtime_outbox FORCE ROW LEVEL SECURITY;
ALTER TABLE internal.settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE internal.settings FORCE ROW LEVEL SECURITY;
ALTER TABLE auth.users ENABLE ROW LEVEL SECURITY;
ALTER TABLE auth.users FORCE ROW LEVEL SECURITY;
ALTER TABLE auth.refresh_tokens ENABLE ROW LEVEL SECURITY;
ALTER TABLE auth.refresh_tokens FORCE ROW LEVEL SECURITY;
REVOKE ALL ON ALL TABLES IN SCHEMA internal, auth
  FROM PUBLIC, quorvane_anonymous, quorvane_user, quorvane_gateway;
GRANT ALL ON ALL TABLES IN SCHEMA internal, auth TO quorvane_api;
GRANT ALL ON ALL SEQUENCES IN SCHEMA internal, auth, public TO quorvane_api;
-- Lets the procedures see open transactions, so the server cursor they hand out is commit-safe.
GRANT pg_read_all_stats TO quorvane_api;
