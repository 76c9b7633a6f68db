-- Stamps stored past the server's clock before every client's times were bounded (an owner
-- device's clock ahead, a year written with an era the bound dropped) are brought back to it, on
-- every table, so a later write of any device applies again. Runs each time the files are
-- applied; only rows still ahead of the clock are touched.
DO $$
DECLARE
  c record;
BEGIN
  PERFORM set_config('quorvane.trusted_write', 'on', true);
  FOR c IN
    SELECT t.relname::text AS tbl, a.attname::text AS col
      FROM pg_class t
      JOIN pg_namespace n ON n.oid = t.relnamespace
      JOIN pg_attribute a ON a.attrelid = t.oid
     WHERE n.nspname = 'public' AND t.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped
       AND a.atttypid = 'timestamptz'::regtype
       AND a.attname::text = ANY (internal.stamp_columns())
     ORDER BY 1, 2
  LOOP
    EXECUTE format('UPDATE public.%I SET %I = now() WHERE %I > now()', c.tbl, c.col, c.col);
  END LOOP;
  PERFORM set_config('quorvane.trusted_write', '', true);
END $$;
