-- Roles and role permissions changed by a staff admin. Role tables are written over REST by the
-- owner only, so a staff admin's login-code generator makes its per-credential role through
-- create_credential_role; both it and replace_role_permissions let a staff admin give a role only
-- what the admin holds.

-- What a role naming these permissions gives once module accesses and create rights are expanded.
CREATE OR REPLACE FUNCTION internal.expand_role_grants(p_granted text[]) RETURNS text[]
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT ARRAY(SELECT DISTINCT x FROM unnest(
    p_granted || internal.create_implications(p_granted)
    || internal.resolve_module_accesses(p_granted)
    || internal.expand_module_accesses(ARRAY(
         SELECT g FROM unnest(p_granted) g
          WHERE g IN (SELECT access_permission FROM internal.permission_modules)))) x)
$$;

-- True when a staff caller would hand out, through a role with these permissions, something it
-- does not hold itself; never for the owner.
CREATE OR REPLACE FUNCTION internal.role_grants_beyond_caller(p_caller jsonb, p_names text[])
RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, extensions, internal AS $$
  SELECT p_caller ->> 'kind' = 'staff'
     AND NOT internal.expand_role_grants(p_names)
             <@ internal.staff_permissions(p_caller ->> 'owner', p_caller ->> 'user')
$$;

-- The id of the business's permission record of that name, made when there is none.
CREATE OR REPLACE FUNCTION internal.permission_id_for(p_owner text, p_name text) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_id text;
  v_resource text := split_part(p_name, '.', 1);
  v_action text := split_part(p_name, '.', 2);
BEGIN
  SELECT id INTO v_id FROM public.permissions
   WHERE owner_uid = p_owner AND name = p_name AND NOT coalesce(deleted, false)
   ORDER BY created_at NULLS LAST, id LIMIT 1;
  IF v_id IS NOT NULL THEN
    RETURN v_id;
  END IF;
  v_id := gen_random_uuid()::text;
  INSERT INTO public.permissions (id, owner_uid, name, description, resource, action, created_at,
                                  updated_at, deleted)
  VALUES (v_id, p_owner, p_name,
          upper(left(v_action, 1)) || substr(replace(v_action, '_', ' '), 2) || ' '
            || lower(replace(v_resource, '_', ' ')),
          v_resource, v_action, now(), now(), false);
  RETURN v_id;
END $$;

-- Makes the per-credential role "p_role" ({"id", "name", "description"}; the name starts with
-- "__qr_custom_") of the caller's business with the permissions named in "p_permissions", and
-- answers its permission rows and the permission records they use.
CREATE OR REPLACE FUNCTION public.create_credential_role(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_role jsonb := args -> 'p_role';
  v_id text;
  v_name text;
  v_names text[];
  v_name_item text;
  v_permission_ids text[] := ARRAY[]::text[];
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(v_role) IS DISTINCT FROM 'object'
     OR jsonb_typeof(args -> 'p_permissions') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  v_owner := v_caller ->> 'owner';
  v_id := nullif(btrim(coalesce(v_role ->> 'id', '')), '');
  v_name := coalesce(v_role ->> 'name', '');
  IF v_id IS NULL OR left(v_name, length('__qr_custom_')) <> '__qr_custom_' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  SELECT coalesce(array_agg(DISTINCT btrim(e)), ARRAY[]::text[]) INTO v_names
    FROM jsonb_array_elements_text(args -> 'p_permissions') e;
  IF cardinality(v_names) = 0 OR NOT v_names <@ internal.all_permissions() THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF internal.role_grants_beyond_caller(v_caller, v_names) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF EXISTS (SELECT 1 FROM public.roles WHERE owner_uid = v_owner AND id = v_id) THEN
    RETURN internal.refuse('conflict');
  END IF;
  INSERT INTO public.roles (id, owner_uid, name, description, is_system_role, permission_version,
                            created_at, updated_at, deleted)
  VALUES (v_id, v_owner, v_name, v_role ->> 'description', false, 1, now(), now(), false);
  FOREACH v_name_item IN ARRAY v_names LOOP
    v_permission_ids := v_permission_ids || internal.permission_id_for(v_owner, v_name_item);
    INSERT INTO public.role_permissions (id, owner_uid, role_id, permission_id, permission_name,
                                         created_at, updated_at, deleted)
    VALUES (gen_random_uuid()::text, v_owner, v_id, v_permission_ids[cardinality(v_permission_ids)],
            v_name_item, now(), now(), false);
  END LOOP;
  RETURN jsonb_build_object(
    'ok', true,
    'role_permissions', (SELECT coalesce(jsonb_agg(internal.row_json(to_jsonb(rp))
                                                   - 'server_changed_at'), '[]'::jsonb)
                           FROM public.role_permissions rp
                          WHERE rp.owner_uid = v_owner AND rp.role_id = v_id),
    'permissions', (SELECT coalesce(jsonb_agg(internal.row_json(to_jsonb(p))
                                              - 'server_changed_at'), '[]'::jsonb)
                      FROM public.permissions p
                     WHERE p.owner_uid = v_owner AND p.id = ANY (v_permission_ids)));
END $$;

