-- Staff credentials issued and listed by the owner or by a staff admin, and the server's limit on
-- how long a new credential may live. The device clock only chooses a validity; the server's own
-- clock caps it here and decides expiry when the credential is claimed.

-- The longest validity of each kind, in seconds: 30 days for a login token, 60 minutes for a
-- one-time code.
CREATE OR REPLACE FUNCTION internal.credential_max_validity(p_kind text) RETURNS interval
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN p_kind = 'otp' THEN interval '60 minutes' ELSE interval '30 days' END
$$;

-- A new credential expires at the latest at the server's time plus the longest validity of its
-- kind (none given counts as later than that). A change never moves an expiry later.
-- Runs as its owner: the owner's own table writes fire it, and they may not call internal functions.
CREATE OR REPLACE FUNCTION internal.qr_token_expiry_cap() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, internal AS $$
DECLARE
  v_cap timestamptz;
BEGIN
  IF TG_OP = 'INSERT' THEN
    v_cap := now() + internal.credential_max_validity(coalesce(NEW.credential_type, 'qr'));
    NEW.expires_at := least(coalesce(NEW.expires_at, v_cap), v_cap);
  ELSIF OLD.expires_at IS NOT NULL THEN
    NEW.expires_at := least(coalesce(NEW.expires_at, OLD.expires_at), OLD.expires_at);
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS qr_token_expiry_cap ON public.qr_login_tokens;
CREATE TRIGGER qr_token_expiry_cap BEFORE INSERT OR UPDATE ON public.qr_login_tokens
  FOR EACH ROW EXECUTE FUNCTION internal.qr_token_expiry_cap();

-- What holding a role gives, resolved as for a staff user but without overrides.
CREATE OR REPLACE FUNCTION internal.role_effective_permissions(p_owner text, p_role text)
RETURNS text[]
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  r public.roles;
  v_granted text[];
  v_explicit text[];
BEGIN
  SELECT * INTO r FROM public.roles WHERE owner_uid = p_owner AND id = p_role;
  IF NOT FOUND THEN
    RETURN ARRAY[]::text[];
  END IF;
  SELECT coalesce(array_agg(permission_name), ARRAY[]::text[]) INTO v_granted
    FROM public.role_permissions
   WHERE owner_uid = p_owner AND role_id = r.id AND NOT coalesce(deleted, false)
     AND coalesce(permission_name, '') <> '';
  IF cardinality(v_granted) = 0 AND lower(coalesce(r.name, '')) <> '' THEN
    v_granted := internal.default_role_permissions(lower(r.name));
  END IF;
  SELECT coalesce(array_agg(x), ARRAY[]::text[]) INTO v_explicit
    FROM unnest(v_granted) x
   WHERE x IN (SELECT access_permission FROM internal.permission_modules);
  RETURN ARRAY(SELECT DISTINCT x FROM unnest(v_granted || internal.create_implications(v_granted)
                                            || internal.resolve_module_accesses(v_granted)
                                            || internal.expand_module_accesses(v_explicit)) x);
END $$;

-- Publishes one new credential of the caller's business: "p_row" carries the record and, for a
-- one-time code, the code in "otp"; the clear texts are kept only as hashes. A staff admin may
-- hand out only a role whose permissions the admin holds.
-- A credential id and a credential role id need only be free within the caller's business.
CREATE OR REPLACE FUNCTION public.publish_login_credential(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
  v_owner text;
  v_row jsonb := args -> 'p_row';
  v_kind text;
  v_role text;
  v_id text;
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  IF jsonb_typeof(v_row) IS DISTINCT FROM 'object' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  v_owner := v_caller ->> 'owner';
  v_kind := coalesce(nullif(v_row ->> 'credential_type', ''), 'qr');
  v_role := nullif(btrim(v_row ->> 'role_id'), '');
  v_id := nullif(btrim(v_row ->> 'token_id'), '');
  IF v_id IS NULL OR v_role IS NULL OR v_kind NOT IN ('qr', 'otp') THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF v_kind = 'qr' AND coalesce(v_row ->> 'token', '') !~ '^QU-([0-9A-F]{4}-){7}[0-9A-F]{4}$' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  IF v_kind = 'otp' AND upper(regexp_replace(coalesce(v_row ->> 'otp', ''), '[-\s]', '', 'g'))
                        !~ '^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$' THEN
    RETURN internal.refuse('bad_args');
  END IF;
  -- The owner's device may publish for a role its sync has not sent yet (the claim checks the
  -- role); a staff admin only for a live role within the admin's own permissions.
  IF v_caller ->> 'kind' = 'staff' THEN
    IF NOT EXISTS (SELECT 1 FROM public.roles WHERE owner_uid = v_owner AND id = v_role
                      AND NOT coalesce(deleted, false)) THEN
      RETURN internal.refuse('role_not_found');
    END IF;
    IF NOT internal.role_effective_permissions(v_owner, v_role)
           <@ internal.staff_permissions(v_owner, v_caller ->> 'user') THEN
      RETURN internal.refuse('forbidden');
    END IF;
  END IF;
  IF EXISTS (SELECT 1 FROM public.qr_login_tokens WHERE owner_uid = v_owner AND token_id = v_id) THEN
    RETURN internal.refuse('conflict');
  END IF;
  BEGIN
    INSERT INTO public.qr_login_tokens (token_id, owner_uid, token, otp, role_id, expires_at,
                                        max_uses, use_count, used_by, email, name,
                                        retail_customer_id, credential_type, created_at,
                                        updated_at)
    VALUES (v_id, v_owner, CASE WHEN v_kind = 'qr' THEN v_row ->> 'token' END,
            CASE WHEN v_kind = 'otp' THEN v_row ->> 'otp' END, v_role,
            internal.client_instant(nullif(v_row ->> 'expires_at', ''), 'expires_at'),
            coalesce((v_row ->> 'max_uses')::bigint, 1), 0, NULL, v_row ->> 'email',
            v_row ->> 'name', nullif(v_row ->> 'retail_customer_id', ''), v_kind,
            coalesce(internal.client_stamp(nullif(v_row ->> 'created_at', ''), 'created_at'),
                     now()), now());
  EXCEPTION WHEN unique_violation THEN
    -- Two live codes may not share a code: the device draws another one.
    RETURN internal.refuse('code_taken');
  END;
  RETURN jsonb_build_object('ok', true, 'expires_at',
                            (SELECT internal.ts_text(expires_at) FROM public.qr_login_tokens
                              WHERE owner_uid = v_owner AND token_id = v_id));
END $$;

-- The credentials of the caller's business, never with the credential itself.
CREATE OR REPLACE FUNCTION public.list_login_credentials(args jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, extensions, public, internal AS $$
DECLARE
  v_caller jsonb := internal.access_admin_caller(args);
BEGIN
  IF v_caller IS NULL THEN
    RETURN internal.refuse('forbidden');
  END IF;
  RETURN jsonb_build_object('ok', true, 'rows', coalesce((
    SELECT jsonb_agg(internal.row_json(to_jsonb(t)) - 'server_changed_at' || '{"token": null}'::jsonb
                     ORDER BY t.created_at)
      FROM public.qr_login_tokens t
     WHERE t.owner_uid = v_caller ->> 'owner'), '[]'::jsonb));
END $$;
