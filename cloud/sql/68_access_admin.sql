-- User administration by the owner or a staff admin: nobody changes their own access, a staff
-- admin never changes the owner's, and a staff admin hands out only permissions they hold.
-- Overrides keep the ids the devices gave them, so a later sync of the same rows finds them.

-- The permissions a role gives, as the staff permission resolution reads them.
CREATE OR REPLACE FUNCTION internal.role_permission_names(p_owner text, p_role text) RETURNS text[]
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  r public.roles;
  v_names text[];
BEGIN
  SELECT * INTO r FROM public.roles WHERE owner_uid = p_owner AND id = p_role;
  IF NOT FOUND OR coalesce(r.deleted, false) THEN
    RETURN ARRAY[]::text[];
  END IF;
  SELECT coalesce(array_agg(permission_name), ARRAY[]::text[]) INTO v_names
    FROM public.role_permissions
   WHERE owner_uid = p_owner AND role_id = p_role AND NOT coalesce(deleted, false)
     AND coalesce(permission_name, '') <> '';
  IF cardinality(v_names) = 0 AND lower(coalesce(r.name, '')) <> '' THEN
    v_names := internal.default_role_permissions(lower(r.name));
  END IF;
  RETURN v_names;
END $$;

-- Why the caller may not change the target user's access, or null when it may.
CREATE OR REPLACE FUNCTION internal.access_change_refusal(p_caller jsonb, p_target text)
RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT CASE
           WHEN p_caller IS NULL THEN 'forbidden'
           WHEN p_target = p_caller ->> 'user' THEN 'own_access'
           WHEN p_caller ->> 'kind' = 'staff' AND p_target = p_caller ->> 'owner' THEN 'forbidden'
         END
$$;

-- The grants a staff caller may not hand out: those it does not hold itself, except grants the
-- target already has (re-saving a user's overrides keeps what the owner gave).
CREATE OR REPLACE FUNCTION internal.grants_beyond_caller(p_caller jsonb, p_target text,
                                                          p_names text[])
RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
  SELECT CASE WHEN p_caller ->> 'kind' <> 'staff' THEN ARRAY[]::text[] ELSE
    coalesce(ARRAY(
      SELECT DISTINCT n FROM unnest(p_names) n
       WHERE NOT (n = ANY (internal.staff_permissions(p_caller ->> 'owner', p_caller ->> 'user')))
         AND NOT EXISTS (SELECT 1 FROM public.user_permission_overrides o
                          WHERE o.owner_uid = p_caller ->> 'owner' AND o.user_id = p_target
                            AND o.permission_name = n AND coalesce(o.allowed, false)
                            AND NOT coalesce(o.deleted, false))), ARRAY[]::text[])
  END
$$;

-- The device list of the business, for the owner or a staff admin of it (a staff device reads
-- no table directly), most recently seen first, rows without a time last.
CREATE OR REPLACE FUNCTION public.list_user_devices(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN jsonb_build_object('ok', true, 'rows', coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'user_id', d.user_id, 'device_id', d.device_id, 'device_name', d.device_name,
             'platform', d.platform, 'is_admin', d.is_admin, 'is_primary', d.is_primary,
             'last_seen_at', d.last_seen_at, 'released_at', d.released_at)
             ORDER BY d.last_seen_at DESC NULLS LAST)
      FROM public.user_devices d WHERE d.owner_uid = v_caller ->> 'owner'), '[]'::jsonb));
END $$;
