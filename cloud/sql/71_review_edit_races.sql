-- No owner edit is lost to a staff review, and no staff edit stamps a record's time or review.
--
-- A staff request (a pending delete or edit) is stamped with the server's time when it arrives;
-- staff and owner content edits keep their devices' times.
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
  -- Content written under a pending delete after it was filed (the stored stamp is past the
  -- filing) is the newest the record has: an owner's edit older than it is no edit made before
  -- the request, and goes by the ordinary rules.
  IF v_status = 1 AND (p_old ->> 'updated_at')::timestamptz > (p_old ->> 'pending_at')::timestamptz
     AND v_new_at <= (p_old ->> 'updated_at')::timestamptz
     AND internal.row_content_differs(p_table, v_snapshot::jsonb, p_old) THEN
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
  -- Just past the stored stamp and the owner's own, so every device takes it, yet a staff edit
  -- made after the owner's on the staff's clock still wins over it: not the time it arrived.
  v_row := v_row || jsonb_build_object('pre_edit_snapshot', v_content::text,
    'updated_at', internal.ts_text(greatest((p_old ->> 'updated_at')::timestamptz, v_new_at)
                                   + interval '1 microsecond'));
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


-- ------------------------------------------------------------------ requests that stand
-- A staff request is apart from the record's content: it is filed on what the cloud holds when it
-- arrives, and the content goes by newer-wins on its own. A request stamps the row just past the
-- content it stands on and the row the device sent (every device takes its review fields, yet an
-- edit made after that content, on any device's clock, is still newer); its filing time is the
-- server's.

-- The row a staff pending delete of the stored row p_old makes. What a restore brings back is the
-- last content the owner approved or wrote: the stored row, or, when an edit of it still waits for
-- review, the content from before that edit.
CREATE OR REPLACE FUNCTION internal.file_pending_delete(p_caller jsonb, p_table text, p_key text,
                                                        p_old jsonb, p_sent jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_row jsonb := internal.staff_pending_delete(p_caller, p_old, p_sent);
  v_approved text;
BEGIN
  IF coalesce((p_old ->> 'review_status')::bigint, 0) = 2 THEN
    SELECT snapshot INTO v_approved FROM internal.review_snapshots
     WHERE table_name = p_table AND owner_uid = p_old ->> 'owner_uid' AND row_key = p_key;
    v_approved := coalesce(v_approved, nullif(btrim(p_old ->> 'pre_edit_snapshot'), ''));
    IF v_approved IS NOT NULL THEN
      v_row := v_row || jsonb_build_object('pre_edit_snapshot', v_approved);
    END IF;
  END IF;
  -- Past the stored row and the device's copy: the row it sent, or, for a request sent without
  -- one, the stored row as the device keeps it once it filed the request (a local write is
  -- stamped a microsecond past the row it replaces).
  RETURN v_row || jsonb_build_object('updated_at', internal.ts_text(coalesce(greatest(
    (p_old ->> 'updated_at')::timestamptz,
    CASE WHEN p_sent ->> 'updated_at' IS NULL
         THEN (p_old ->> 'updated_at')::timestamptz + interval '1 microsecond'
         ELSE least((p_sent ->> 'updated_at')::timestamptz, now()) END), now())
    + interval '1 microsecond'));
END $$;

-- The owner's plain write of a row that waits for a staff request, when newer-wins would apply it:
-- the row to store, else null. A plain row decides nothing (a copy that has not seen the request
-- carries no review block, and a decision travels as its review command): its content applies,
-- the request stands, and what the owner wrote is what a restore or revert brings back. A row that
-- changes nothing but the review block leaves the stored row as it is. Either way the stored row
-- reads as newer than the pushed one, so the writer takes the standing request back.
CREATE OR REPLACE FUNCTION internal.owner_write_under_request(p_table text, p_key text,
                                                              p_old jsonb, p_new jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_row jsonb;
  v_content jsonb;
BEGIN
  IF coalesce((p_old ->> 'review_status')::bigint, 0) NOT IN (1, 2)
     OR coalesce((p_old ->> 'deleted')::boolean, false)
     OR coalesce((p_new ->> 'deleted')::boolean, false)
     OR coalesce(p_old ->> 'pending_by_user_id', '') IN ('', p_old ->> 'owner_uid')
     -- Sales carry their decisions and keep their reviews by rules of their own.
     OR NOT EXISTS (SELECT 1 FROM internal.review_kinds
                     WHERE table_name = p_table AND table_name <> 'sales') THEN
    RETURN NULL;
  END IF;
  IF internal.row_content_differs(p_table, p_old, p_new) THEN
    v_content := internal.clear_review(p_new - 'server_changed_at');
    v_row := v_content || jsonb_build_object(
      'review_status', p_old -> 'review_status',
      'pending_by_user_id', p_old -> 'pending_by_user_id',
      'pending_by_device_name', p_old -> 'pending_by_device_name',
      'pending_at', p_old -> 'pending_at',
      'pre_edit_snapshot', v_content::text);
    UPDATE internal.review_snapshots SET snapshot = v_content::text, created_at = now()
     WHERE table_name = p_table AND owner_uid = p_old ->> 'owner_uid' AND row_key = p_key;
  ELSE
    v_row := p_old - 'server_changed_at';
  END IF;
  RETURN v_row || jsonb_build_object('updated_at', internal.ts_text(
    greatest((p_old ->> 'updated_at')::timestamptz, (p_new ->> 'updated_at')::timestamptz)
    + interval '1 microsecond'));
END $$;
