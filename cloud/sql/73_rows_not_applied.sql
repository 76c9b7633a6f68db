-- A write that newer-wins does not apply is never taken for stored. Each such row whose content
-- differs from the stored one is noted for the answer ("rows_not_applied": the table's keys of
-- those rows, without the owner) and touched once its statement ends, so that the writer's next
-- pull, in the same sync run, brings the stored row back over its own.

-- Names a row's key in the answer; false when it is named already.
CREATE OR REPLACE FUNCTION internal.note_key_not_applied(p_table text, p_key text)
RETURNS boolean
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_noted jsonb := coalesce(nullif(current_setting('quorvane.rows_not_applied', true), ''),
                            '{}')::jsonb;
BEGIN
  IF coalesce(v_noted -> p_table, '[]'::jsonb) ? p_key THEN
    RETURN false;
  END IF;
  v_noted := v_noted || jsonb_build_object(p_table,
               coalesce(v_noted -> p_table, '[]'::jsonb) || to_jsonb(p_key));
  PERFORM set_config('quorvane.rows_not_applied', v_noted::text, true);
  RETURN true;
END $$;

-- Notes a row that was not applied: an older copy, or a live copy of a deleted row, that would
-- have changed the stored one. A copy at the stored row's own time is not noted: devices send
-- back what they pulled, and a tie is settled the same way on every side. Touching such rows
-- would wake every device for nothing, and one that pushes again on the wake, for ever.
CREATE OR REPLACE FUNCTION internal.note_row_not_applied(p_table text, p_key_columns text[],
                                                         p_old jsonb, p_new jsonb)
RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_key text;
  v_where jsonb;
  v_touch jsonb;
BEGIN
  IF NOT (coalesce((p_old ->> 'deleted')::boolean, false)
          AND NOT coalesce((p_new ->> 'deleted')::boolean, false))
     AND (p_new ->> 'updated_at') IS NOT NULL AND (p_old ->> 'updated_at') IS NOT NULL
     AND (p_new ->> 'updated_at')::timestamptz >= (p_old ->> 'updated_at')::timestamptz THEN
    RETURN;
  END IF;
  IF NOT internal.row_content_differs(p_table, p_old, p_new) THEN
    RETURN;
  END IF;
  SELECT string_agg(coalesce(p_old ->> k.c, ''), '|' ORDER BY k.o) INTO v_key
    FROM unnest(p_key_columns) WITH ORDINALITY AS k(c, o) WHERE k.c <> 'owner_uid';
  -- The owner's one row of a table keyed by the owner alone (the settings) is named by the
  -- empty text: a key of none would leave the writer told nothing.
  v_key := coalesce(v_key, '');
  IF NOT internal.note_key_not_applied(p_table, v_key) THEN
    RETURN;
  END IF;
  SELECT jsonb_object_agg(c, p_old ->> c) INTO v_where
    FROM unnest(p_key_columns || ARRAY['owner_uid']) AS c WHERE p_old ? c;
  v_touch := coalesce(nullif(current_setting('quorvane.rows_to_touch', true), ''), '{}')::jsonb;
  v_touch := v_touch || jsonb_build_object(p_table,
               coalesce(v_touch -> p_table, '[]'::jsonb) || jsonb_build_array(v_where));
  PERFORM set_config('quorvane.rows_to_touch', v_touch::text, true);
END $$;

-- Touches the noted rows of a table: their stored content is kept, their server change time is
-- new, so every device that pulls after this reads them again.
CREATE OR REPLACE FUNCTION internal.touch_rows_not_applied(p_table text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_touch jsonb := coalesce(nullif(current_setting('quorvane.rows_to_touch', true), ''),
                            '{}')::jsonb;
  v_where jsonb;
  v_trusted text;
BEGIN
  IF NOT v_touch ? p_table THEN
    RETURN;
  END IF;
  -- Taken off first: the touches are writes of the same table and end here again.
  PERFORM set_config('quorvane.rows_to_touch', (v_touch - p_table)::text, true);
  v_trusted := coalesce(current_setting('quorvane.trusted_write', true), '');
  PERFORM set_config('quorvane.trusted_write', 'on', true);
  FOR v_where IN SELECT * FROM jsonb_array_elements(v_touch -> p_table) LOOP
    EXECUTE format('UPDATE public.%I SET updated_at = updated_at WHERE %s', p_table,
                   (SELECT string_agg(format('%I = %L', k, v_where ->> k), ' AND ')
                      FROM jsonb_object_keys(v_where) AS k));
  END LOOP;
  PERFORM set_config('quorvane.trusted_write', v_trusted, true);
END $$;

-- The part of an answer that names the rows not applied in this transaction; empty when none.
CREATE OR REPLACE FUNCTION internal.rows_not_applied_answer() RETURNS jsonb
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE WHEN coalesce(nullif(current_setting('quorvane.rows_not_applied', true), ''), '{}')
                   = '{}' THEN '{}'::jsonb
              ELSE jsonb_build_object('not_applied',
                     current_setting('quorvane.rows_not_applied', true)::jsonb) END
$$;

CREATE OR REPLACE FUNCTION internal.touch_rows_not_applied_after() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
BEGIN
  PERFORM internal.touch_rows_not_applied(TG_TABLE_NAME);
  RETURN NULL;
END $$;

-- Every table whose rows newer-wins guards.
DO $$
DECLARE
  t text;
BEGIN
  FOR t IN SELECT DISTINCT c.relname::text FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid
            JOIN pg_namespace n ON n.oid = c.relnamespace
           WHERE g.tgname = 'row_guard' AND n.nspname = 'public'
  LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS touch_rows_not_applied ON public.%I', t);
    EXECUTE format('CREATE TRIGGER touch_rows_not_applied AFTER INSERT OR UPDATE ON public.%I '
                   'FOR EACH STATEMENT EXECUTE FUNCTION internal.touch_rows_not_applied_after()', t);
  END LOOP;
END $$;
