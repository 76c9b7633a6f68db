-- Every synced table with the columns of the device's row forms. Times are timestamptz
-- (microseconds), embedded lists jsonb. server_changed_at is set by the server on every write.

-- ---------------------------------------------------------------- trade documents
CREATE TABLE IF NOT EXISTS public.sales (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  sale_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  customer_id text, receipt_no bigint DEFAULT 0, date timestamptz, customer_name text, phone text,
  lines jsonb DEFAULT '[]', payments jsonb DEFAULT '[]',
  stock_applied boolean DEFAULT false, cloud_stock_applied boolean DEFAULT false,
  pending_balance double precision DEFAULT 0,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  tax_percentage double precision DEFAULT 0, tax_amount double precision DEFAULT 0,
  tax_registration_number text,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.purchases (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  purchase_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  party_id text, receipt_no bigint DEFAULT 0, date timestamptz, party_name text,
  lines jsonb DEFAULT '[]', paid_amount double precision DEFAULT 0,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.factory_expenses (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  factory_expense_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  date timestamptz, lines jsonb DEFAULT '[]',
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- ---------------------------------------------------------------- counterparties
CREATE TABLE IF NOT EXISTS public.customers (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  customer_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  name text, phone text, is_retail boolean DEFAULT false, agent_id text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.customer_item_prices (
  price_id text,
  owner_uid text NOT NULL,
  customer_key text NOT NULL,
  item_id text NOT NULL,
  item_key text, item_name text, price double precision DEFAULT 0,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (owner_uid, customer_key, item_id)
);

CREATE TABLE IF NOT EXISTS public.customer_payment_entries (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  payment_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  customer_id text, customer_name text, date timestamptz, amount double precision DEFAULT 0,
  method text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.parties (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  party_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  name text, phone text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- One stored balance per owner and party; written only through the replacement procedures.
CREATE TABLE IF NOT EXISTS public.party_balance_entries (
  owner_uid text NOT NULL,
  party_id text NOT NULL,
  party_name text,
  balance double precision DEFAULT 0,
  updated_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (owner_uid, party_id)
);

CREATE TABLE IF NOT EXISTS public.payments (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  payment_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  party_id text, receipt_no bigint DEFAULT 0, date timestamptz, party_name text, phone text,
  amount double precision DEFAULT 0, type text DEFAULT 'cash', bank_name text,
  cheque_date timestamptz, cheque_number text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- ---------------------------------------------------------------- inventory
CREATE TABLE IF NOT EXISTS public.items (
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  item_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  name text, category text, quantity double precision DEFAULT 0, price double precision DEFAULT 0,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  source_purchase_id text, price_history jsonb DEFAULT '[]',
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.item_edit_history (
  edit_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  item_id text, item_name text,
  previous_quantity double precision DEFAULT 0, new_quantity double precision DEFAULT 0,
  previous_price double precision DEFAULT 0, new_price double precision DEFAULT 0,
  edited_at timestamptz, created_at timestamptz, updated_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.stock_batches (
  batch_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  product_name text, category text,
  total_quantity double precision DEFAULT 0, remaining_quantity double precision DEFAULT 0,
  source_type text DEFAULT 'purchase', source_id text, cost_price double precision DEFAULT 0,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.stock_movements (
  movement_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  item_id text, product_name text, category text,
  movement_type text DEFAULT 'stockIn', source_type text DEFAULT 'system', source_id text,
  source_line_id text, reverses_movement_id text, related_batch_id text, command_uuid text,
  quantity double precision DEFAULT 0 CHECK (quantity >= 0),
  unit_cost double precision DEFAULT 0, unit_sale_price double precision DEFAULT 0, note text,
  occurred_at timestamptz, created_at timestamptz, updated_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- ---------------------------------------------------------------- staff records
CREATE TABLE IF NOT EXISTS public.employees (
  employee_id text PRIMARY KEY,
  owner_uid text NOT NULL,
  name text, phone text, monthly_salary double precision DEFAULT 0, join_date timestamptz,
  photo_url text, is_active boolean DEFAULT true,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.attendance_records (
  attendance_id text PRIMARY KEY,
  employee_id text,
  owner_uid text NOT NULL,
  date timestamptz, check_in_time timestamptz, check_out_time timestamptz, status text,
  marked_by text, notes text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  override_reason text, overridden_by text, overridden_at timestamptz, is_locked boolean DEFAULT false,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.employee_salary_months (
  salary_month_id text PRIMARY KEY,
  employee_id text,
  owner_uid text NOT NULL,
  year bigint, month bigint,
  total_present_days double precision DEFAULT 0, total_absent_days double precision DEFAULT 0,
  total_half_days double precision DEFAULT 0, total_leave_days double precision DEFAULT 0,
  monthly_salary double precision DEFAULT 0, calculated_salary double precision DEFAULT 0,
  paid_amount double precision DEFAULT 0, status text, paid_at timestamptz, payment_note text,
  attendance_record_ids jsonb DEFAULT '[]',
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  created_by_user_id text, created_by_device_id text, created_by_device_name text,
  updated_by_user_id text, updated_by_device_id text,
  review_status bigint DEFAULT 0, pending_by_user_id text, pending_by_device_name text,
  pending_at timestamptz, pre_edit_snapshot text,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- ---------------------------------------------------------------- access records
-- Access records are keyed within their owner: the devices derive role ids from the owner's uid
-- and the owner's app user is the uid itself, so a key without the owner could be taken first by
-- another tenant.
CREATE TABLE IF NOT EXISTS public.roles (
  id text NOT NULL,
  owner_uid text NOT NULL,
  name text, description text, is_system_role boolean DEFAULT false, permission_version bigint DEFAULT 1,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  CONSTRAINT roles_pkey PRIMARY KEY (owner_uid, id)
);

CREATE TABLE IF NOT EXISTS public.role_permissions (
  id text NOT NULL,
  owner_uid text NOT NULL,
  role_id text NOT NULL,
  permission_id text NOT NULL,
  permission_name text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (owner_uid, role_id, permission_id)
);
CREATE UNIQUE INDEX IF NOT EXISTS role_permissions_id_key ON public.role_permissions (id);

-- Override ids are random (the devices draw them), so they stay keyed alone.
CREATE TABLE IF NOT EXISTS public.user_permission_overrides (
  id text PRIMARY KEY,
  owner_uid text NOT NULL,
  user_id text, permission_id text, permission_name text, allowed boolean DEFAULT false,
  version bigint DEFAULT 1, reason text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.app_users (
  user_id text NOT NULL,
  owner_uid text NOT NULL,
  email text, name text, role_id text, permission_version bigint DEFAULT 1,
  is_active boolean DEFAULT true, retail_customer_id text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  CONSTRAINT app_users_pkey PRIMARY KEY (owner_uid, user_id)
);

CREATE TABLE IF NOT EXISTS public.permissions (
  id text NOT NULL,
  owner_uid text NOT NULL,
  name text, description text, resource text, action text,
  created_at timestamptz, updated_at timestamptz, deleted boolean DEFAULT false, deleted_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  CONSTRAINT permissions_pkey PRIMARY KEY (owner_uid, id)
);

-- Login tokens and one-time codes: the clear "token" and "otp" the device sends are moved into
-- their hashes by a trigger and never stored.
CREATE TABLE IF NOT EXISTS public.qr_login_tokens (
  token_id text NOT NULL,
  owner_uid text NOT NULL,
  token text,
  role_id text, expires_at timestamptz, max_uses bigint, use_count bigint DEFAULT 0, used_by text,
  email text, name text, retail_customer_id text, credential_type text DEFAULT 'qr',
  created_at timestamptz, used_at timestamptz, updated_at timestamptz,
  otp text,
  token_hash bytea,
  otp_hash bytea,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  CONSTRAINT qr_login_tokens_pkey PRIMARY KEY (owner_uid, token_id),
  CONSTRAINT qr_login_tokens_otp_hash_key UNIQUE (otp_hash)
);
CREATE INDEX IF NOT EXISTS qr_login_tokens_token_hash_idx ON public.qr_login_tokens (token_hash);

CREATE TABLE IF NOT EXISTS public.user_devices (
  user_id text NOT NULL,
  device_id text NOT NULL,
  owner_uid text NOT NULL,
  device_name text, platform text, is_admin boolean DEFAULT false, is_primary boolean DEFAULT false,
  last_seen_at timestamptz, claimed_at timestamptz, released_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (user_id, device_id)
);
-- At most one device holds a user's slot.
CREATE UNIQUE INDEX IF NOT EXISTS user_devices_one_primary ON public.user_devices (user_id)
  WHERE is_primary;

CREATE TABLE IF NOT EXISTS public.user_settings (
  owner_uid text PRIMARY KEY,
  app_name text, tax_enabled boolean, tax_percentage double precision, tax_registration_number text,
  stamp_url text, purchase_add_to_inventory boolean, independent_sales boolean, sales_agents boolean,
  inventory_ledger_view_mode text, default_sale_tab bigint, sale_retail_multi_row boolean,
  sale_retail_quick_sell boolean, english_font text, urdu_font text,
  app_lock_enabled boolean, app_lock_timeout text, app_lock_hash text, app_lock_salt text,
  app_lock_kdf text, app_lock_iterations bigint, app_lock_updated_at timestamptz,
  app_lock_recovery_hash text, app_lock_recovery_salt text,
  updated_at timestamptz,
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.user_meta (
  owner_uid text PRIMARY KEY,
  last_reset_at timestamptz,
  updated_at timestamptz DEFAULT now(),
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.processed_commands (
  command_uuid text PRIMARY KEY,
  owner_uid text NOT NULL,
  actor_user_id text, kind text, result jsonb,
  processed_at timestamptz NOT NULL DEFAULT now(),
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE TABLE IF NOT EXISTS public.business_mutations (
  command_uuid text PRIMARY KEY,
  owner_uid text NOT NULL,
  actor_user_id text, kind text, payload jsonb, base_revision jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  server_changed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

-- ---------------------------------------------------------------- private tables
-- Staff sessions: only hashes of session tokens.
CREATE TABLE IF NOT EXISTS internal.staff_sessions (
  id bigserial PRIMARY KEY,
  token_hash bytea NOT NULL,
  owner_uid text NOT NULL,
  user_id text NOT NULL,
  token_id text,
  created_at timestamptz NOT NULL DEFAULT now(),
  revoked_at timestamptz
);
CREATE INDEX IF NOT EXISTS staff_sessions_hash_idx ON internal.staff_sessions (token_hash, user_id);
CREATE INDEX IF NOT EXISTS staff_sessions_open_token_idx
  ON internal.staff_sessions (owner_uid, token_id) WHERE revoked_at IS NULL;

CREATE TABLE IF NOT EXISTS internal.claim_failures (
  id bigserial PRIMARY KEY,
  client_addr text NOT NULL,
  code_hash bytea,
  failed_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS claim_failures_addr_idx ON internal.claim_failures (client_addr, failed_at);
CREATE INDEX IF NOT EXISTS claim_failures_code_idx ON internal.claim_failures (code_hash, failed_at);

-- New one-time codes each owner tried, collisions with a code some tenant holds included.
CREATE TABLE IF NOT EXISTS internal.otp_code_attempts (
  id bigserial PRIMARY KEY,
  owner_uid text NOT NULL,
  attempted_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS otp_code_attempts_owner_idx
  ON internal.otp_code_attempts (owner_uid, attempted_at);

-- Pre-edit snapshots kept apart from the row, so an upsert that clears the column loses nothing.
-- Keyed by owner too: another owner's row of the same key never reaches this owner's snapshot.
CREATE TABLE IF NOT EXISTS internal.review_snapshots (
  table_name text NOT NULL,
  owner_uid text NOT NULL,
  row_key text NOT NULL,
  snapshot text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT review_snapshots_pkey PRIMARY KEY (table_name, owner_uid, row_key)
);
-- A database made before the owner was part of the key gets the new key.
DO $$
BEGIN
  IF (SELECT array_length(conkey, 1) FROM pg_constraint
       WHERE conname = 'review_snapshots_pkey'
         AND conrelid = 'internal.review_snapshots'::regclass) = 2 THEN
    ALTER TABLE internal.review_snapshots DROP CONSTRAINT review_snapshots_pkey,
      ADD CONSTRAINT review_snapshots_pkey PRIMARY KEY (table_name, owner_uid, row_key);
  END IF;
END $$;

-- Change events too large for one NOTIFY wait here until the gateway fetches them.
CREATE TABLE IF NOT EXISTS internal.realtime_outbox (
  id bigserial PRIMARY KEY,
  payload jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

-- ---------------------------------------------------------------- indexes for the pulls
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['sales','purchases','factory_expenses','customers','customer_item_prices',
    'customer_payment_entries','parties','party_balance_entries','payments','items',
    'item_edit_history','stock_batches','stock_movements','employees','attendance_records',
    'employee_salary_months','roles','role_permissions','user_permission_overrides','app_users',
    'permissions','qr_login_tokens','user_devices','user_settings','user_meta','processed_commands',
    'business_mutations']
  LOOP
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (owner_uid, server_changed_at)',
                   t || '_owner_server_changed_idx', t);
    IF EXISTS (SELECT 1 FROM information_schema.columns
                WHERE table_schema = 'public' AND table_name = t AND column_name = 'updated_at') THEN
      EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (owner_uid, updated_at)',
                     t || '_owner_updated_idx', t);
    END IF;
  END LOOP;
END $$;

-- Pulls page in key order within one owner: (owner_uid, key) makes each page one index range
-- scan where the primary key does not already lead with the owner.
DO $$
DECLARE
  t text;
  k text;
BEGIN
  FOR t, k IN SELECT * FROM (VALUES ('sales','sale_id'), ('purchases','purchase_id'),
    ('factory_expenses','factory_expense_id'), ('customers','customer_id'),
    ('customer_payment_entries','payment_id'), ('parties','party_id'), ('payments','payment_id'),
    ('items','item_id'), ('item_edit_history','edit_id'), ('stock_batches','batch_id'),
    ('stock_movements','movement_id'), ('employees','employee_id'),
    ('attendance_records','attendance_id'), ('employee_salary_months','salary_month_id'))
    AS v(table_name, key_column)
  LOOP
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (owner_uid, %I)',
                   t || '_owner_key_idx', t, k);
  END LOOP;
END $$;
