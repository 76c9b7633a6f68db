-- Third round of hardening: business records keyed within their owner, sign-in guessing bounded
-- per account, login-token sessions that end with their token, and a command log that only a
-- session with a right on the command's records can grow.

-- ------------------------------------------------------------------ business-record keys
-- Record ids come from the devices, so a key without the owner lets another tenant who learns an
-- id take it first. Each business table is keyed by (owner_uid, id) as the access tables are; the
-- gateway widens an upsert naming the id alone to this key, and internal.upsert_row does the same.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES ('sales', 'sale_id'), ('purchases', 'purchase_id'),
    ('factory_expenses', 'factory_expense_id'), ('customers', 'customer_id'),
    ('customer_payment_entries', 'payment_id'), ('parties', 'party_id'),
    ('payments', 'payment_id'), ('items', 'item_id'), ('item_edit_history', 'edit_id'),
    ('stock_batches', 'batch_id'), ('stock_movements', 'movement_id'),
    ('employees', 'employee_id'), ('attendance_records', 'attendance_id'),
    ('employee_salary_months', 'salary_month_id'), ('processed_commands', 'command_uuid'),
    ('business_mutations', 'command_uuid')) AS v(tbl, key_column)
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

-- A role permission's id is unique within its owner only.
DROP INDEX IF EXISTS public.role_permissions_id_key;
CREATE UNIQUE INDEX IF NOT EXISTS role_permissions_owner_id_key
  ON public.role_permissions (owner_uid, id);

-- The conflict columns of an upsert, widened by the owner where the table's key is scoped to it
-- and the columns name the rest of that key (callers name the id alone).
CREATE OR REPLACE FUNCTION internal.owner_scoped_conflict(p_table text, p_conflict text[])
RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE WHEN 'owner_uid' = ANY (p_conflict) OR NOT ('owner_uid' = ANY (k.cols))
                   OR NOT (k.cols <@ (p_conflict || 'owner_uid'::text)
                           AND (p_conflict || 'owner_uid'::text) <@ k.cols)
              THEN p_conflict
              ELSE 'owner_uid'::text || p_conflict END
    FROM (SELECT array_agg(a.attname::text) AS cols
            FROM pg_index i
            JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
           WHERE i.indrelid = format('public.%I', p_table)::regclass AND i.indisprimary) k
$$;

-- A delta row is looked up and written within the caller's owner: the owner is part of each
-- conflict key (the row's owner is always the caller's).
UPDATE internal.delta_tables SET conflict = 'owner_uid'::text || conflict
 WHERE NOT ('owner_uid' = ANY (conflict));

-- A procedure that acts for one owner names it here; a write it makes to another owner's row,
-- through a lookup or an update by id alone, is skipped. A second line behind the owner checks
-- of the procedures themselves.
CREATE OR REPLACE FUNCTION internal.acting_owner_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_acting text := nullif(current_setting('quorvane.acting_owner', true), '');
BEGIN
  IF v_acting IS NOT NULL AND NEW.owner_uid IS DISTINCT FROM v_acting THEN
    RETURN NULL;
  END IF;
  RETURN NEW;
END $$;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['sales','purchases','factory_expenses','customers',
    'customer_payment_entries','parties','payments','items','item_edit_history','stock_batches',
    'stock_movements','employees','attendance_records','employee_salary_months',
    'processed_commands','business_mutations']
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS acting_owner_guard ON public.%I', t);
    EXECUTE format('CREATE TRIGGER acting_owner_guard BEFORE INSERT OR UPDATE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION internal.acting_owner_guard()', t);
  END LOOP;
END $$;

-- ------------------------------------------------------------------ the command log
-- The review kinds need no right of their own, since staff file reviews of what they made. A
-- staff session files one only with a right on the record's kind or for a record it made; the
-- payload names the record by payload_key.
CREATE TABLE IF NOT EXISTS internal.review_kinds (
  kind text PRIMARY KEY,
  table_name text NOT NULL,
  key_column text NOT NULL,
  payload_key text NOT NULL,
  perms text[] NOT NULL
);
DELETE FROM internal.review_kinds;
INSERT INTO internal.review_kinds VALUES
  ('sale.review', 'sales', 'sale_id', 'saleId',
   ARRAY['sales.create','sales.update','sales.delete']),
  ('party.review', 'parties', 'party_id', 'partyId',
   ARRAY['parties.create','parties.update','parties.delete']),
  ('payment.review', 'payments', 'payment_id', 'paymentId',
   ARRAY['payments.create','payments.delete']),
  ('purchase.review', 'purchases', 'purchase_id', 'purchaseId',
   ARRAY['purchases.create','purchases.update','purchases.delete']),
  ('customer.review', 'customers', 'customer_id', 'customerId',
   ARRAY['customers.create','customers.update','customers.delete']),
  ('customer_payment.review', 'customer_payment_entries', 'payment_id', 'paymentId',
   ARRAY['customer_payments.create']),
  ('expense.review', 'factory_expenses', 'factory_expense_id', 'expenseId',
   ARRAY['expenses.create','expenses.delete']),
  ('inventory.item.review', 'items', 'item_id', 'itemId',
   ARRAY['inventory.update','inventory.adjust']);

-- Whether the caller may file this command as a review: always for the owner and for kinds that
-- are no reviews.
CREATE OR REPLACE FUNCTION internal.may_file_review(p_caller jsonb, p_kind text, p_payload jsonb)
RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  r internal.review_kinds;
  v_id text;
  v_own boolean;
BEGIN
  SELECT * INTO r FROM internal.review_kinds WHERE kind = p_kind;
  IF NOT FOUND OR p_caller ->> 'kind' <> 'staff' THEN
    RETURN true;
  END IF;
  IF internal.caller_has_any(p_caller, r.perms) THEN
    RETURN true;
  END IF;
  v_id := nullif(btrim(p_payload ->> r.payload_key), '');
  IF v_id IS NULL THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT EXISTS (SELECT 1 FROM public.%I WHERE owner_uid = $1 AND %I = $2 '
                 'AND created_by_user_id = $3)', r.table_name, r.key_column)
    INTO v_own USING p_caller ->> 'owner', v_id, p_caller ->> 'user';
  RETURN v_own;
END $$;

INSERT INTO internal.settings (key, value) VALUES ('mutation_payload_max_bytes', '262144')
ON CONFLICT (key) DO NOTHING;

-- ------------------------------------------------------------------ large anonymous bodies
-- For the gateway, before it hands the database a body larger than a few KiB under the public
-- client key: whether the arguments name an open staff session.
CREATE OR REPLACE FUNCTION internal.staff_session_open(p_owner text, p_user text, p_token text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT coalesce(internal.resolve_caller(p_owner, p_user, p_token) ->> 'kind' = 'staff', false)
$$;
GRANT EXECUTE ON FUNCTION internal.staff_session_open(text, text, text) TO quorvane_anonymous;
