-- No owner edit is lost to a staff review, and no staff edit stamps a record's time or review.
--
-- A staff request (a pending delete or edit) is stamped with the server's time when it arrives.
-- An owner's edit made before that on the owner's clock, but after the copy the request was
-- filed against, used to count as older and was dropped while the device was told it was
-- stored. Such an edit is now applied: a pending delete stays pending on the owner's content, a
-- pending edit stays pending with the owner's content as what a revert brings back.

-- The owner's write of a row that waits for a staff review, when the write is newer than the
-- copy the review was filed against but not newer than the review's filing (its stamp when the
-- review has no filing time): the row to store, else null (the ordinary rules apply). The filing
-- time, not the row's stamp: the cloud may stamp a waiting row again (see keep_cloud_sale_review)
-- and an owner's decision made after the filing must not pass for an edit made before it.
CREATE OR REPLACE FUNCTION internal.owner_edit_under_review(p_table text, p_key text,
                                                            p_old jsonb, p_new jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_status bigint := coalesce((p_old ->> 'review_status')::bigint, 0);
  v_snapshot text;
  v_base_at timestamptz;
  v_new_at timestamptz;
  v_content jsonb;
  v_row jsonb;
BEGIN
  IF v_status NOT IN (1, 2) OR coalesce((p_old ->> 'deleted')::boolean, false)
     OR coalesce((p_new ->> 'deleted')::boolean, false)
     OR coalesce((p_new ->> 'review_status')::bigint, 0) <> 0
     OR coalesce(p_old ->> 'pending_by_user_id', '') IN ('', p_old ->> 'owner_uid') THEN
    RETURN NULL;
  END IF;
  v_new_at := (p_new ->> 'updated_at')::timestamptz;
  IF v_new_at IS NULL OR v_new_at > coalesce((p_old ->> 'pending_at')::timestamptz,
                                             (p_old ->> 'updated_at')::timestamptz) THEN
    RETURN NULL;
  END IF;
  SELECT snapshot INTO v_snapshot FROM internal.review_snapshots
   WHERE table_name = p_table AND owner_uid = p_old ->> 'owner_uid' AND row_key = p_key;
  v_snapshot := coalesce(v_snapshot, nullif(btrim(p_old ->> 'pre_edit_snapshot'), ''));
  BEGIN
    v_base_at := (v_snapshot::jsonb ->> 'updated_at')::timestamptz;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
  IF v_base_at IS NULL OR v_new_at <= v_base_at THEN
    RETURN NULL;
  END IF;
  v_content := (p_new - 'server_changed_at') || jsonb_build_object('review_status', 0,
    'pending_by_user_id', NULL, 'pending_by_device_name', NULL, 'pending_at', NULL,
    'pre_edit_snapshot', NULL);
  IF v_status = 1 THEN
    v_row := v_content || jsonb_build_object('review_status', 1,
      'pending_by_user_id', p_old -> 'pending_by_user_id',
      'pending_by_device_name', p_old -> 'pending_by_device_name',
      'pending_at', p_old -> 'pending_at');
  ELSE
    v_row := p_old - 'server_changed_at';
  END IF;
  -- Newer than the review's stamp, so every device takes it.
  v_row := v_row || jsonb_build_object('pre_edit_snapshot', v_content::text,
    'updated_at', internal.ts_text(internal.next_stamp((p_old ->> 'updated_at')::timestamptz)));
  UPDATE internal.review_snapshots SET snapshot = v_content::text, created_at = now()
   WHERE table_name = p_table AND owner_uid = p_old ->> 'owner_uid' AND row_key = p_key;
  RETURN v_row;
END $$;

-- Whether a device's row would change the stored one beyond its stamps and review block. An empty
-- text and no value are the same: devices send one where the database holds the other.
CREATE OR REPLACE FUNCTION internal.row_content_differs(p_table text, p_old jsonb, p_row jsonb)
RETURNS boolean
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_new jsonb;
BEGIN
  EXECUTE format('SELECT to_jsonb(jsonb_populate_record(NULL::public.%I, $1))', p_table)
    INTO v_new USING p_old || p_row;
  RETURN EXISTS (
    SELECT 1 FROM jsonb_object_keys(p_old) AS k
     WHERE k NOT IN ('review_status', 'pending_by_user_id', 'pending_by_device_name', 'pending_at',
                     'pre_edit_snapshot', 'updated_at', 'updated_by_user_id',
                     'updated_by_device_id', 'server_changed_at', 'created_by_user_id')
       AND nullif(nullif(v_new -> k, 'null'::jsonb), '""'::jsonb)
           IS DISTINCT FROM nullif(nullif(p_old -> k, 'null'::jsonb), '""'::jsonb));
END $$;

-- The row guard of every synced table, as before, with the owner's edit of a row under a staff
-- review taken first.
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

-- Checks and writes one row of a delta for the caller. Answers null when written or skipped,
-- else the refusal reason. A row that newer-wins would not apply is skipped unchecked, since a
-- staff device sends back rows it merely pulled; when it differs from the stored row, it is named
-- in the answer and the stored row is touched so that the device's next pull brings it back.
-- A staff edit gets the server's time and review block: what the device sent for them is
-- ignored, so no device can freeze a record or file a review in another's name. It starts an
-- edit review only of a record the caller created, when the device asks for one.
CREATE OR REPLACE FUNCTION internal.apply_delta_row(p_caller jsonb, p_rule internal.delta_tables,
                                                    p_row jsonb) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_row jsonb := p_row || jsonb_build_object('owner_uid', p_caller ->> 'owner');
  v_old jsonb;
  v_where text;
  v_deleting boolean;
  v_changes boolean;
  v_pending boolean;
  v_staff boolean := p_caller ->> 'kind' = 'staff';
  v_asks_review boolean;
BEGIN
  SELECT string_agg(format('%I = %L', c, v_row ->> c), ' AND ') INTO v_where
    FROM unnest(p_rule.conflict) c;
  IF EXISTS (SELECT 1 FROM unnest(p_rule.conflict) c WHERE coalesce(v_row ->> c, '') = '') THEN
    RETURN 'bad_args';
  END IF;
  EXECUTE format('SELECT to_jsonb(t) FROM public.%I t WHERE %s', p_rule.table_name, v_where)
    INTO v_old;
  IF v_old IS NOT NULL AND v_old ->> 'owner_uid' <> p_caller ->> 'owner' THEN
    RETURN 'forbidden';
  END IF;
  IF v_old IS NULL THEN
    IF NOT internal.caller_has_any(p_caller, p_rule.create_perms) THEN
      RETURN 'permission_denied';
    END IF;
    IF v_staff THEN
      -- The creator may later change its own record; the server says who that is. Its time is
      -- never later than the server's.
      v_row := v_row || jsonb_build_object('created_by_user_id', p_caller ->> 'user',
                 'updated_at', internal.ts_text(least(
                   coalesce((v_row ->> 'updated_at')::timestamptz, now()), now())));
    END IF;
  ELSE
    v_deleting := coalesce((v_row ->> 'deleted')::boolean, false)
                  AND NOT coalesce((v_old ->> 'deleted')::boolean, false);
    v_changes := v_deleting OR (NOT coalesce((v_old ->> 'deleted')::boolean, false)
                 AND (v_old ->> 'updated_at' IS NULL
                      OR (v_row ->> 'updated_at')::timestamptz > (v_old ->> 'updated_at')::timestamptz
                      OR ((v_row ->> 'updated_at')::timestamptz = (v_old ->> 'updated_at')::timestamptz
                          AND internal.wins_same_time_tie(v_row, v_old))));
    IF NOT v_changes THEN
      -- Not applied: the device is told, and the stored row goes back in its next pull (a staff
      -- device sends back rows it merely pulled; those are the same and pass unnoted).
      PERFORM internal.note_row_not_applied(p_rule.table_name, p_rule.conflict, v_old, v_row);
      PERFORM internal.touch_rows_not_applied(p_rule.table_name);
      RETURN NULL;
    END IF;
    IF v_staff AND p_rule.creator_only
       AND coalesce(v_old ->> 'created_by_user_id', '') <> p_caller ->> 'user' THEN
      RETURN 'review_ownership';
    END IF;
    -- Filing a pending delete of one's own record needs no permission, as on the device.
    v_pending := internal.is_own_pending_delete(p_caller, p_rule.table_name, v_old, v_row);
    IF NOT v_pending
       AND NOT internal.caller_has_any(p_caller,
                 CASE WHEN v_deleting THEN p_rule.delete_perms ELSE p_rule.update_perms END) THEN
      RETURN 'permission_denied';
    END IF;
    IF v_staff THEN
      v_row := v_row || jsonb_build_object('created_by_user_id', v_old -> 'created_by_user_id');
      -- Only the owner completes a deletion of a reviewable record: staff file a pending delete,
      -- stamped by the server.
      IF v_old ? 'review_status' AND (v_pending OR v_deleting) THEN
        v_row := internal.staff_pending_delete(p_caller, v_old, v_row);
      ELSE
        v_asks_review := coalesce((v_row ->> 'review_status')::bigint, 0) = 2;
        v_row := v_row || jsonb_build_object(
          'updated_at', internal.ts_text(internal.next_stamp((v_old ->> 'updated_at')::timestamptz)),
          'updated_by_user_id', p_caller ->> 'user');
        IF v_old ? 'review_status' THEN
          v_row := v_row || jsonb_build_object(
            'review_status', v_old -> 'review_status',
            'pending_by_user_id', v_old -> 'pending_by_user_id',
            'pending_by_device_name', v_old -> 'pending_by_device_name',
            'pending_at', v_old -> 'pending_at',
            'pre_edit_snapshot', v_old -> 'pre_edit_snapshot');
          IF v_asks_review AND coalesce((v_old ->> 'review_status')::bigint, 0) <> 2
             AND coalesce(v_old ->> 'created_by_user_id', '') = p_caller ->> 'user' THEN
            -- The stored row becomes the snapshot (the row trigger takes it).
            v_row := v_row || jsonb_build_object('review_status', 2,
                       'pending_by_user_id', p_caller ->> 'user',
                       'pending_by_device_name', v_old -> 'created_by_device_name',
                       'pending_at', internal.ts_text(now()), 'pre_edit_snapshot', NULL);
          END IF;
        END IF;
      END IF;
    END IF;
  END IF;
  PERFORM internal.upsert_row(p_rule.table_name, p_rule.conflict, v_row);
  RETURN NULL;
END $$;
