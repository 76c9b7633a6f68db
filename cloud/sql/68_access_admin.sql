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

CREATE OR REPLACE FUNCTION public.update_app_user_access(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_role text := nullif(args ->> 'p_role_id', '');
  v_target text := args ->> 'p_target_user_id';
  v_refusal text := internal.access_change_refusal(v_caller, v_target);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN internal.refuse(v_refusal);
  END IF;
  IF v_role IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.roles WHERE owner_uid = v_caller ->> 'owner' AND id = v_role
          AND NOT coalesce(deleted, false)) THEN
    RETURN internal.refuse('role_not_found');
  END IF;
  IF v_role IS NOT NULL AND v_caller ->> 'kind' = 'staff' AND EXISTS (
       SELECT 1 FROM unnest(internal.role_permission_names(v_caller ->> 'owner', v_role)) n
        WHERE NOT (n = ANY (internal.staff_permissions(v_caller ->> 'owner',
                                                       v_caller ->> 'user')))) THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.app_users
     SET role_id = coalesce(v_role, role_id),
         is_active = coalesce((args ->> 'p_is_active')::boolean, is_active),
         permission_version = coalesce(permission_version, 1) + 1,
         updated_at = now()
   WHERE owner_uid = v_caller ->> 'owner' AND user_id = v_target;
  IF NOT FOUND THEN
    RETURN internal.refuse('user_not_found');
  END IF;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE OR REPLACE FUNCTION public.replace_user_permission_overrides(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal
SET quorvane.trusted_write = 'on' AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_user text := args ->> 'p_target_user_id';
  v_refusal text := internal.access_change_refusal(v_caller, v_user);
  o jsonb;
  v_id text;
  v_taken boolean;
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN internal.refuse(v_refusal);
  END IF;
  v_owner := v_caller ->> 'owner';
  IF NOT EXISTS (SELECT 1 FROM public.app_users WHERE owner_uid = v_owner AND user_id = v_user) THEN
    RETURN internal.refuse('user_not_found');
  END IF;
  IF jsonb_typeof(args -> 'p_overrides') IS DISTINCT FROM 'array' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF cardinality(internal.grants_beyond_caller(v_caller, v_user, ARRAY(
       SELECT e ->> 'permission_name' FROM jsonb_array_elements(args -> 'p_overrides') e
        WHERE coalesce((e ->> 'allowed')::boolean, false)
          AND coalesce(btrim(e ->> 'permission_name'), '') <> ''))) > 0 THEN
    RETURN internal.refuse('forbidden');
  END IF;
  UPDATE public.user_permission_overrides SET deleted = true, deleted_at = now(), updated_at = now()
   WHERE owner_uid = v_owner AND user_id = v_user AND NOT coalesce(deleted, false);
  FOR o IN SELECT * FROM jsonb_array_elements(args -> 'p_overrides') LOOP
    CONTINUE WHEN coalesce(btrim(o ->> 'permission_name'), '') = '';
    v_id := nullif(btrim(coalesce(o ->> 'override_id', '')), '');
    -- An id that names another business's or user's row is never reused.
    IF v_id IS NOT NULL THEN
      SELECT owner_uid <> v_owner OR user_id IS DISTINCT FROM v_user INTO v_taken
        FROM public.user_permission_overrides WHERE id = v_id;
      IF coalesce(v_taken, false) THEN
        v_id := NULL;
      END IF;
    END IF;
    INSERT INTO public.user_permission_overrides AS t (id, owner_uid, user_id, permission_id,
      permission_name, allowed, version, reason, created_at, updated_at, deleted, deleted_at)
    VALUES (coalesce(v_id, gen_random_uuid()::text), v_owner, v_user,
            coalesce((SELECT id FROM public.permissions
                       WHERE owner_uid = v_owner AND name = o ->> 'permission_name'
                         AND NOT coalesce(deleted, false) LIMIT 1), o ->> 'permission_name'),
            o ->> 'permission_name', coalesce((o ->> 'allowed')::boolean, false), 1,
            o ->> 'reason', now(), now(), false, NULL)
    ON CONFLICT (id) DO UPDATE
      SET permission_id = EXCLUDED.permission_id, permission_name = EXCLUDED.permission_name,
          allowed = EXCLUDED.allowed, version = 1, reason = EXCLUDED.reason,
          updated_at = now(), deleted = false, deleted_at = NULL
      WHERE t.owner_uid = v_owner AND t.user_id = v_user;
  END LOOP;
  UPDATE public.app_users SET permission_version = coalesce(permission_version, 1) + 1,
                              updated_at = now()
   WHERE owner_uid = v_owner AND user_id = v_user;
  RETURN jsonb_build_object('ok', true);
END $$;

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
