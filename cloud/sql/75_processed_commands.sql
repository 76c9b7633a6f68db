-- Which of the commands a device sent, without hearing back, the cloud processed. A device whose
-- send was cut off (the program ended, the connection dropped) asks before it offers such a
-- command as never sent: what the cloud holds is never undone on the device. The caller is the
-- session now signed in on that device, owner or staff, and learns only of its own business's
-- commands whose ids it already holds.
CREATE OR REPLACE FUNCTION public.processed_command_uuids(args jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb;
  v_asked text[];
  v_processed jsonb;
BEGIN
  IF jsonb_typeof(args -> 'p_command_uuids') IS DISTINCT FROM 'array'
     OR jsonb_array_length(args -> 'p_command_uuids') > 200 THEN
    RETURN internal.mutation_refusal('bad_args');
  END IF;
  v_caller := internal.resolve_caller(args ->> 'p_owner', args ->> 'p_actor_user_id',
                                      args ->> 'p_token');
  IF v_caller IS NULL THEN
    RETURN internal.mutation_refusal('forbidden');
  END IF;
  SELECT coalesce(array_agg(btrim(u)), '{}') INTO v_asked
    FROM jsonb_array_elements_text(args -> 'p_command_uuids') u;
  SELECT coalesce(jsonb_agg(c.command_uuid ORDER BY c.command_uuid), '[]'::jsonb) INTO v_processed
    FROM public.processed_commands c
   WHERE c.owner_uid = v_caller ->> 'owner' AND c.command_uuid = ANY (v_asked);
  RETURN jsonb_build_object('ok', true, 'processed', v_processed);
END $$;
