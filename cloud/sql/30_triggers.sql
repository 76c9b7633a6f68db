-- Row triggers: server change stamp, newer-wins, review snapshots, credential hashing and
-- realtime announcements.

-- Every write of a synced table gets the server's clock, so a pull can use a server cursor.
CREATE OR REPLACE FUNCTION internal.stamp_server_change() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, extensions AS $$
BEGIN
  NEW.server_changed_at := clock_timestamp();
  RETURN NEW;
END $$;

-- The time the server stamps on a row it changes on its own: now, but always after the stored
-- time, so every device takes the change whatever its clock says.
CREATE OR REPLACE FUNCTION internal.next_stamp(p_stored timestamptz) RETURNS timestamptz
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT greatest(now(), p_stored + interval '1 microsecond')
$$;

-- Of two writes of one row stamped with the same time, the one from the greater device id wins,
-- on the server as on the devices, so both sides settle on the same row.
CREATE OR REPLACE FUNCTION internal.wins_same_time_tie(p_new jsonb, p_old jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(p_new ->> 'updated_by_device_id', '') COLLATE "C"
         > coalesce(p_old ->> 'updated_by_device_id', '') COLLATE "C"
$$;

-- Whether the request comes from a device that has not cleared for the owner's latest reset of
-- the cloud data: the gateway passes the device's seen-reset header as "seen:" + its value
-- ("none": no reset seen). A request without the header is not checked.
CREATE OR REPLACE FUNCTION internal.device_missed_reset(p_owner text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, internal AS $$
DECLARE
  v_header text := coalesce(current_setting('quorvane.seen_reset', true), '');
  v_reset timestamptz;
  v_seen timestamptz;
BEGIN
  IF v_header NOT LIKE 'seen:%' OR p_owner IS NULL THEN
    RETURN false;
  END IF;
  SELECT last_reset_at INTO v_reset FROM public.user_meta WHERE owner_uid = p_owner;
  IF v_reset IS NULL THEN
    RETURN false;
  END IF;
  BEGIN
    v_seen := nullif(nullif(btrim(substr(v_header, 6)), ''), 'none')::timestamptz;
  EXCEPTION WHEN others THEN
    RETURN true;
  END;
  RETURN v_seen IS NULL OR v_seen < v_reset;
END $$;

-- The device's merge rule on the server: a deletion applies at once, a deleted row is never
-- revived by a live one, and a live row replaces a live one only when strictly newer.
-- Procedures that make authoritative changes run with quorvane.trusted_write on and pass.
-- TG_ARGV: [0] 'deletable' or '-', [1] 'reviewable' or '-', [2] key expression column list,
--          [3] 'same_time_ok' or '-'.
-- The owner's edit of a row under a staff review is taken first; an owner's row that newer-wins
-- applies leaves a standing staff request as it is.
CREATE OR REPLACE FUNCTION internal.row_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_deletable boolean := TG_ARGV[0] = 'deletable';
  v_reviewable boolean := TG_ARGV[1] = 'reviewable';
  v_same_time_ok boolean := TG_ARGV[3] = 'same_time_ok';
  v_trusted boolean := coalesce(current_setting('quorvane.trusted_write', true), '') = 'on';
  v_staff boolean := coalesce(current_setting('quorvane.staff_write', true), '') = 'on';
  v_new jsonb := to_jsonb(NEW);
  v_old jsonb;
  v_key text;
  v_new_deleted boolean;
  v_old_deleted boolean;
  v_snapshot text;
  v_owner_edit jsonb;
  v_skip boolean;
BEGIN
  NEW.server_changed_at := clock_timestamp();
  -- A trusted write passes as it is, unless it leaves a row under review.
  IF v_trusted AND NOT (v_reviewable AND coalesce((v_new ->> 'review_status')::bigint, 0) = 2
                        AND NOT coalesce((v_new ->> 'deleted')::boolean, false)) THEN
    RETURN NEW;
  END IF;
  -- Only the caller's own rows are checked: another owner's row is refused by row-level security,
  -- and must not answer with the time of that owner's reset.
  IF NOT v_trusted AND v_new ->> 'owner_uid' = coalesce(internal.jwt_sub(), v_new ->> 'owner_uid')
     AND internal.device_missed_reset(v_new ->> 'owner_uid') THEN
    -- The device would push rows of data its owner has reset; it must clear and pull first.
    RAISE EXCEPTION USING ERRCODE = 'QV110', MESSAGE = 'stale_device';
  END IF;
  SELECT string_agg(coalesce(v_new ->> k, ''), '|') INTO v_key
    FROM unnest(string_to_array(TG_ARGV[2], ',')) AS k;
  IF TG_OP = 'UPDATE' THEN
    v_old := to_jsonb(OLD);
    IF NOT v_trusted AND NOT v_staff AND v_reviewable THEN
      v_owner_edit := internal.owner_edit_under_review(TG_TABLE_NAME, v_key, v_old, v_new);
      IF v_owner_edit IS NOT NULL THEN
        NEW := jsonb_populate_record(NEW, v_owner_edit);
        NEW.server_changed_at := clock_timestamp();
        RETURN NEW;
      END IF;
    END IF;
    IF NOT v_trusted THEN
      v_new_deleted := coalesce((v_new ->> 'deleted')::boolean, false);
      v_old_deleted := coalesce((v_old ->> 'deleted')::boolean, false);
      -- A deletion is never undone by a write; any other write applies only when newer.
      v_skip := v_deletable AND v_old_deleted AND NOT v_new_deleted;
      IF NOT v_skip AND NOT (v_deletable AND v_new_deleted AND NOT v_old_deleted) THEN
        v_skip := (v_new ->> 'updated_at') IS NULL
          OR ((v_old ->> 'updated_at') IS NOT NULL
              AND ((v_new ->> 'updated_at')::timestamptz < (v_old ->> 'updated_at')::timestamptz
                   OR (NOT v_same_time_ok
                       AND (v_new ->> 'updated_at')::timestamptz
                           = (v_old ->> 'updated_at')::timestamptz
                       AND NOT internal.wins_same_time_tie(v_new, v_old))));
      END IF;
      IF v_skip THEN
        -- The writer is told, and the stored row goes back in its next pull.
        PERFORM internal.note_row_not_applied(TG_TABLE_NAME, string_to_array(TG_ARGV[2], ','),
                                              v_old, v_new);
        RETURN NULL;
      END IF;
    END IF;
    IF NOT v_trusted AND NOT v_staff AND v_reviewable THEN
      -- Only the owner's decision ends a staff request; a plain row leaves it standing.
      v_owner_edit := internal.owner_write_under_request(TG_TABLE_NAME, v_key, v_old, v_new);
      IF v_owner_edit IS NOT NULL THEN
        NEW := jsonb_populate_record(NEW, v_owner_edit);
        NEW.server_changed_at := clock_timestamp();
        RETURN NEW;
      END IF;
    END IF;
  END IF;

  IF v_reviewable AND coalesce((v_new ->> 'review_status')::bigint, 0) = 2
     AND NOT coalesce((v_new ->> 'deleted')::boolean, false) THEN
    IF TG_OP = 'UPDATE' AND v_staff
       AND coalesce((v_old ->> 'review_status')::bigint, 0) <> 2 THEN
      -- A staff edit starts a review: the row before it is what "revert" brings back.
      NEW.pre_edit_snapshot := (v_old - 'server_changed_at')::text;
    ELSIF coalesce(btrim(NEW.pre_edit_snapshot), '') = '' THEN
      -- A plain upsert that dropped the column must not lose the kept snapshot.
      SELECT snapshot INTO v_snapshot FROM internal.review_snapshots
       WHERE table_name = TG_TABLE_NAME AND owner_uid = v_new ->> 'owner_uid' AND row_key = v_key;
      IF v_snapshot IS NULL AND TG_OP = 'UPDATE' THEN
        v_snapshot := v_old ->> 'pre_edit_snapshot';
      END IF;
      NEW.pre_edit_snapshot := v_snapshot;
    END IF;
  END IF;
  RETURN NEW;
END $$;

-- Keeps or drops the kept pre-edit snapshot of a reviewable row. It runs after the write, so it
-- sees only rows that were written: past the conflict, newer-wins and row-level security, by the
-- caller of the row's own owner. A deleted row takes its snapshot along.
-- TG_ARGV: [0] key expression column list.
CREATE OR REPLACE FUNCTION internal.keep_review_snapshot() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_row jsonb;
  v_key text;
  v_status bigint;
BEGIN
  IF TG_OP = 'DELETE' THEN
    v_row := to_jsonb(OLD);
  ELSE
    v_row := to_jsonb(NEW);
  END IF;
  SELECT string_agg(coalesce(v_row ->> k, ''), '|') INTO v_key
    FROM unnest(string_to_array(TG_ARGV[0], ',')) AS k;
  v_status := coalesce((v_row ->> 'review_status')::bigint, 0);
  IF TG_OP = 'DELETE' OR coalesce((v_row ->> 'deleted')::boolean, false) THEN
    DELETE FROM internal.review_snapshots
     WHERE table_name = TG_TABLE_NAME AND owner_uid = v_row ->> 'owner_uid' AND row_key = v_key;
  ELSIF v_status = 0 THEN
    -- A sale's snapshot waits for the owner's decision: a plain upsert that clears the review
    -- block (the owner's table push runs before its replayed "revert") must not take it away.
    IF TG_TABLE_NAME <> 'sales'
       OR coalesce(current_setting('quorvane.review_decision', true), '') = 'on' THEN
      DELETE FROM internal.review_snapshots
       WHERE table_name = TG_TABLE_NAME AND owner_uid = v_row ->> 'owner_uid' AND row_key = v_key;
    END IF;
  ELSIF v_status = 2 AND coalesce(btrim(v_row ->> 'pre_edit_snapshot'), '') <> '' THEN
    IF TG_OP = 'UPDATE' AND coalesce(current_setting('quorvane.staff_write', true), '') = 'on'
       AND coalesce((to_jsonb(OLD) ->> 'review_status')::bigint, 0) <> 2 THEN
      -- A staff edit just started the review: its snapshot replaces an older one.
      INSERT INTO internal.review_snapshots (table_name, owner_uid, row_key, snapshot)
      VALUES (TG_TABLE_NAME, v_row ->> 'owner_uid', v_key, v_row ->> 'pre_edit_snapshot')
      ON CONFLICT (table_name, owner_uid, row_key)
        DO UPDATE SET snapshot = EXCLUDED.snapshot, created_at = now();
    ELSE
      INSERT INTO internal.review_snapshots (table_name, owner_uid, row_key, snapshot)
      VALUES (TG_TABLE_NAME, v_row ->> 'owner_uid', v_key, v_row ->> 'pre_edit_snapshot')
      ON CONFLICT (table_name, owner_uid, row_key) DO NOTHING;
    END IF;
  END IF;
  RETURN NULL;
END $$;

-- Counts a new one-time code of an owner: at most one per request, and a few per owner in a
-- window, collisions with a code some tenant holds included (the gateway counts those, since the
-- failed insert rolls this count back). It runs before the code's uniqueness is checked, so beyond
-- the limit a guessed code learns nothing.
CREATE OR REPLACE FUNCTION internal.count_new_otp_code(p_owner text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_in_request integer :=
    coalesce(nullif(current_setting('quorvane.new_otp_codes', true), '')::integer, 0) + 1;
BEGIN
  PERFORM set_config('quorvane.new_otp_codes', v_in_request::text, true);
  IF v_in_request > 1
     OR (SELECT count(*) FROM internal.otp_code_attempts
          WHERE owner_uid = p_owner
            AND attempted_at > now() - make_interval(secs => internal.setting_int('otp_code_window_seconds', 900)))
        >= internal.setting_int('otp_codes_per_owner', 30) THEN
    RAISE EXCEPTION USING ERRCODE = 'QV429', MESSAGE = 'rate_limited',
      DETAIL = 'Too many new one-time codes; one per request, and a few per window.';
  END IF;
  INSERT INTO internal.otp_code_attempts (owner_uid) VALUES (p_owner);
END $$;

-- For the gateway: a new code that collided still counts towards its owner's limit.
CREATE OR REPLACE FUNCTION internal.note_otp_code_collision(p_owner text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
  INSERT INTO internal.otp_code_attempts (owner_uid) VALUES (p_owner)
$$;

-- Login tokens and codes are kept only as SHA-256 hashes; a re-push of an old local row never
-- lowers the use count that claims raised. Every credential has a bounded life: a one-time code
-- at most 60 minutes and one use, a login token at most 30 days; longer requests are lowered.
CREATE OR REPLACE FUNCTION internal.qr_token_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_handover jsonb := coalesce(nullif(current_setting('quorvane.credential_handover', true), ''),
                               '{}')::jsonb;
  v_handed jsonb;
  v_key_taken boolean := false;
  v_code boolean;
  v_limit timestamptz;
BEGIN
  NEW.server_changed_at := clock_timestamp();
  IF TG_OP = 'INSERT' THEN
    v_key_taken := EXISTS (SELECT 1 FROM public.qr_login_tokens
                            WHERE owner_uid = NEW.owner_uid AND token_id = NEW.token_id);
  ELSE
    -- The insert half of an upsert hands its new hashes over here: the clear values it saw are
    -- gone from the row the update receives.
    v_handed := v_handover -> (OLD.owner_uid || '|' || OLD.token_id);
  END IF;
  IF coalesce(btrim(NEW.token), '') <> '' AND NEW.token NOT LIKE '\_\_redacted\_qr\_token\_\_%' THEN
    NEW.token_hash := internal.token_hash(NEW.token);
  ELSIF v_handed ->> 'token_hash' IS NOT NULL THEN
    NEW.token_hash := decode(v_handed ->> 'token_hash', 'hex');
  ELSIF TG_OP = 'UPDATE' THEN
    NEW.token_hash := OLD.token_hash;
  ELSE
    NEW.token_hash := NULL;
  END IF;
  IF coalesce(btrim(NEW.otp), '') <> '' THEN
    NEW.otp_hash := internal.otp_hash(NEW.otp);
  ELSIF v_handed ->> 'otp_hash' IS NOT NULL THEN
    NEW.otp_hash := decode(v_handed ->> 'otp_hash', 'hex');
  ELSIF TG_OP = 'UPDATE' THEN
    NEW.otp_hash := OLD.otp_hash;
  ELSE
    NEW.otp_hash := NULL;
  END IF;
  -- A new code counts towards its owner's limit where it is stored: an insert whose key is taken
  -- goes on as an update (or fails on the key) and is counted there, when the code changes.
  IF NEW.otp_hash IS NOT NULL
     AND ((TG_OP = 'INSERT' AND NOT v_key_taken)
          OR (TG_OP = 'UPDATE' AND NEW.otp_hash IS DISTINCT FROM OLD.otp_hash)) THEN
    PERFORM internal.count_new_otp_code(NEW.owner_uid);
  END IF;
  IF v_key_taken THEN
    PERFORM set_config('quorvane.credential_handover', (v_handover || jsonb_build_object(
      NEW.owner_uid || '|' || NEW.token_id,
      jsonb_build_object('token_hash', encode(NEW.token_hash, 'hex'),
                         'otp_hash', encode(NEW.otp_hash, 'hex'))))::text, true);
  END IF;
  NEW.token := NULL;
  NEW.otp := NULL;

  v_code := coalesce(NEW.credential_type, 'qr') = 'otp' OR NEW.otp_hash IS NOT NULL;
  v_limit := now() + CASE WHEN v_code THEN interval '60 minutes' ELSE interval '30 days' END;
  IF TG_OP = 'UPDATE' AND OLD.expires_at IS NOT NULL
     AND NEW.token_hash IS NOT DISTINCT FROM OLD.token_hash
     AND NEW.otp_hash IS NOT DISTINCT FROM OLD.otp_hash THEN
    -- The same credential never outlives what it was given when it was made.
    v_limit := least(v_limit, OLD.expires_at);
  END IF;
  NEW.expires_at := least(coalesce(NEW.expires_at, v_limit), v_limit);
  IF v_code THEN
    NEW.max_uses := least(coalesce(NEW.max_uses, 1), 1);
  END IF;
  IF TG_OP = 'UPDATE' THEN
    NEW.use_count := greatest(coalesce(OLD.use_count, 0), coalesce(NEW.use_count, 0));
    NEW.used_by := coalesce(NEW.used_by, OLD.used_by);
    NEW.used_at := coalesce(NEW.used_at, OLD.used_at);
  END IF;
  RETURN NEW;
END $$;

-- Realtime: announce changes with the filter columns and the full new and old rows. Events too
-- large for NOTIFY's 8000 bytes are parked in an outbox and announced by id.
CREATE OR REPLACE FUNCTION internal.announce_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_new jsonb := CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE to_jsonb(NEW) - 'server_changed_at' END;
  v_old jsonb := CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) - 'server_changed_at' END;
  v_any jsonb := coalesce(v_new, v_old);
  v_event jsonb;
  v_text text;
  v_id bigint;
BEGIN
  v_event := jsonb_build_object(
    'schema', 'public', 'table', TG_TABLE_NAME, 'type', TG_OP,
    'committed_at', internal.ts_text(clock_timestamp()),
    'owner_uid', v_any ->> 'owner_uid', 'user_id', v_any ->> 'user_id',
    'new', coalesce(v_new, '{}'::jsonb), 'old', coalesce(v_old, '{}'::jsonb));
  v_text := v_event::text;
  IF octet_length(v_text) > 7500 THEN
    DELETE FROM internal.realtime_outbox WHERE created_at < now() - interval '10 minutes';
    INSERT INTO internal.realtime_outbox (payload) VALUES (v_event) RETURNING id INTO v_id;
    v_text := jsonb_build_object('outbox_id', v_id, 'table', TG_TABLE_NAME,
                                 'owner_uid', v_any ->> 'owner_uid',
                                 'user_id', v_any ->> 'user_id')::text;
  END IF;
  PERFORM pg_notify('quorvane_realtime', v_text);
  RETURN NULL;
END $$;

-- The gateway reads parked events by id (it holds no other right on the outbox).
CREATE OR REPLACE FUNCTION internal.realtime_fetch(p_id bigint) RETURNS jsonb
LANGUAGE sql SECURITY DEFINER STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT payload FROM internal.realtime_outbox WHERE id = p_id
$$;

DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT * FROM (VALUES
    ('sales', 'deletable', 'reviewable', 'sale_id', '-'),
    ('purchases', 'deletable', 'reviewable', 'purchase_id', '-'),
    ('factory_expenses', 'deletable', 'reviewable', 'factory_expense_id', '-'),
    ('customers', 'deletable', 'reviewable', 'customer_id', '-'),
    ('customer_item_prices', 'deletable', '-', 'owner_uid,customer_key,item_id', '-'),
    ('customer_payment_entries', 'deletable', 'reviewable', 'payment_id', '-'),
    ('parties', 'deletable', 'reviewable', 'party_id', '-'),
    ('party_balance_entries', '-', '-', 'owner_uid,party_id', 'same_time_ok'),
    ('payments', 'deletable', 'reviewable', 'payment_id', '-'),
    ('items', 'deletable', 'reviewable', 'item_id', '-'),
    ('item_edit_history', '-', '-', 'edit_id', '-'),
    ('stock_batches', 'deletable', '-', 'batch_id', '-'),
    ('stock_movements', '-', '-', 'movement_id', '-'),
    ('employees', 'deletable', 'reviewable', 'employee_id', '-'),
    ('attendance_records', 'deletable', 'reviewable', 'attendance_id', '-'),
    ('employee_salary_months', 'deletable', 'reviewable', 'salary_month_id', '-'),
    ('roles', 'deletable', '-', 'owner_uid,id', '-'),
    ('role_permissions', 'deletable', '-', 'owner_uid,role_id,permission_id', '-'),
    ('user_permission_overrides', 'deletable', '-', 'id', '-'),
    ('app_users', 'deletable', '-', 'owner_uid,user_id', '-'),
    ('permissions', 'deletable', '-', 'owner_uid,id', '-'),
    ('user_settings', '-', '-', 'owner_uid', 'same_time_ok')
  ) AS t(tbl, del, rev, keycols, same)
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS row_guard ON public.%I', r.tbl);
    EXECUTE format('CREATE TRIGGER row_guard BEFORE INSERT OR UPDATE ON public.%I FOR EACH ROW '
                   'EXECUTE FUNCTION internal.row_guard(%L, %L, %L, %L)',
                   r.tbl, r.del, r.rev, r.keycols, r.same);
    EXECUTE format('DROP TRIGGER IF EXISTS review_snapshot ON public.%I', r.tbl);
    IF r.rev = 'reviewable' THEN
      -- The settling of stock figures writes quantities only, never a review: it is not
      -- called for at all ("quorvane.settling", set by the settling procedure alone).
      EXECUTE format('CREATE TRIGGER review_snapshot AFTER INSERT OR UPDATE OR DELETE ON public.%I '
                     'FOR EACH ROW WHEN (coalesce(current_setting(''quorvane.settling'', true), '''') '
                     '<> ''on'') EXECUTE FUNCTION internal.keep_review_snapshot(%L)',
                     r.tbl, r.keycols);
    END IF;
  END LOOP;

  FOR r IN SELECT unnest(ARRAY['user_devices', 'user_meta', 'processed_commands',
                               'business_mutations']) AS tbl
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS stamp_server_change ON public.%I', r.tbl);
    EXECUTE format('CREATE TRIGGER stamp_server_change BEFORE INSERT OR UPDATE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION internal.stamp_server_change()', r.tbl);
  END LOOP;

  FOR r IN SELECT unnest(ARRAY['roles', 'role_permissions', 'user_permission_overrides',
                               'app_users', 'user_settings', 'user_devices']) AS tbl
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS announce_change ON public.%I', r.tbl);
    EXECUTE format('CREATE TRIGGER announce_change AFTER INSERT OR UPDATE OR DELETE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION internal.announce_change()', r.tbl);
  END LOOP;
END $$;

DROP TRIGGER IF EXISTS qr_token_guard ON public.qr_login_tokens;
CREATE TRIGGER qr_token_guard BEFORE INSERT OR UPDATE ON public.qr_login_tokens
  FOR EACH ROW EXECUTE FUNCTION internal.qr_token_guard();
DROP INDEX IF EXISTS public.qr_login_tokens_token_hash_idx;
CREATE UNIQUE INDEX IF NOT EXISTS qr_login_tokens_token_hash_key ON public.qr_login_tokens (token_hash);
