#!/usr/bin/env python3
"""Turns config/app.json, config/manifests.json and config/permissions.json into C++ constant data
(the records of src/app/embedded/compiled_data.hpp), with the build's hosts, update endpoint and public key
filled in. Checks the data on the way: every default-set and set member names something that
exists, and every granted command is allowed by a permission of its plug-in's manifest."""

import argparse
import base64
import json
import os
import re
import sys


class DataError(Exception):
    pass


def substitute(value, settings):
    """Replaces ${NAME} in every text of a JSON value; an unknown name is an error."""
    if isinstance(value, str):
        def repl(m):
            name = m.group(1)
            if name not in settings:
                raise DataError(f"no build setting {name}")
            return settings[name]
        return re.sub(r"\$\{([A-Z0-9_]+)\}", repl, value)
    if isinstance(value, list):
        return [substitute(v, settings) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, settings) for k, v in value.items()}
    return value


def permission_name(command):
    return command.replace("_", "-")


def expand_manifest(key, src):
    """Returns (permissions: dict id -> {allow, deny, scope|None}, sets: dict id -> members,
    default members)."""
    perms = {}
    for command in src.get("commands", []):
        name = permission_name(command)
        perms[f"allow-{name}"] = {"allow": [command], "deny": [], "scope": None}
        perms[f"deny-{name}"] = {"allow": [], "deny": [command], "scope": None}
    sets = {}
    bases = src.get("scopeBases", [])
    for base in bases:
        if base == "app":
            folders = ["$" + f for f in src["appScopeFolders"]]
        else:
            folders = ["$" + base.upper()]

        def paths(suffixes):
            return [{"path": folder + s} for folder in folders for s in suffixes]

        perms[f"scope-{base}"] = {"allow": [], "deny": [], "scope": paths(["", "/*"])}
        perms[f"scope-{base}-index"] = {"allow": [], "deny": [], "scope": paths([""])}
        perms[f"scope-{base}-recursive"] = {"allow": [], "deny": [], "scope": paths(["", "/**"])}
    for pid, p in src.get("permissions", {}).items():
        perms[pid] = {"allow": p.get("allow", []), "deny": p.get("deny", []), "scope": p.get("scope")}
    for sid, members in src.get("sets", {}).items():
        sets[sid] = list(members)
    for base in bases:
        sets[f"allow-{base}-meta"] = ["read-meta", f"scope-{base}-index"]
        sets[f"allow-{base}-meta-recursive"] = ["read-meta", f"scope-{base}-recursive"]
        sets[f"allow-{base}-read"] = ["read-all", f"scope-{base}"]
        sets[f"allow-{base}-read-recursive"] = ["read-all", f"scope-{base}-recursive"]
        sets[f"allow-{base}-write"] = ["write-all", f"scope-{base}"]
        sets[f"allow-{base}-write-recursive"] = ["write-all", f"scope-{base}-recursive"]
    return perms, sets, list(src["default"])


def check_manifests(manifests):
    for key, (perms, sets, default) in manifests.items():
        for owner, members in [("default", default)] + list(sets.items()):
            for m in members:
                if m.endswith(":default") and m[: -len(":default")] in manifests:
                    continue
                if m not in perms and m not in sets:
                    raise DataError(f"{key}: set {owner} names unknown member {m}")


def plugin_manifest_key(plugin, manifests):
    return f"core:{plugin}" if f"core:{plugin}" in manifests else plugin


def expand_grants(perm_src, manifests, kind):
    """Returns [(key, scope_id)] in byte order of the keys, duplicates kept."""
    base = perm_src["grant"]
    grants = []
    for plugin, commands in perm_src[kind].items():
        mkey = plugin_manifest_key(plugin, manifests)
        if mkey not in manifests:
            raise DataError(f"grant for plug-in {plugin} without a manifest")
        allowed = {c for p in manifests[mkey][0].values() for c in p["allow"]}
        for entry in commands:
            command, scope_id = (entry[0], entry[1]) if isinstance(entry, list) else (entry, 0)
            if kind == "allow" and command not in allowed:
                raise DataError(f"{plugin}|{command} is allowed by no permission of {mkey}")
            grants.append((f"plugin:{plugin}|{command}", scope_id))
    grants.sort(key=lambda g: g[0].encode())
    return [dict(base, key=k, scope_id=s) for k, s in grants]


# ---- C++ emission -------------------------------------------------------------------------------

def cstr(text):
    out = []
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in "\\\"":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":  # "?" escaped to stay clear of trigraph-like runs
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


class Emitter:
    def __init__(self):
        self.lines = []
        self.arrays = {}
        self.count = 0

    def array(self, ctype, items, render):
        """Defines (once per distinct content) a constant array and returns a span initialiser."""
        if not items:
            return "{}"
        body = ", ".join(render(i) for i in items)
        ident = self.arrays.get((ctype, body))
        if ident is None:
            ident = f"k{ctype.split('::')[-1]}{self.count}"
            self.count += 1
            self.arrays[(ctype, body)] = ident
            self.lines.append(f"constexpr {ctype} {ident}[] = {{{body}}};")
        return ident

    def names(self, items):
        return self.array("std::string_view", items, cstr)

    def scope_values(self, values):
        def render(v):
            if isinstance(v, str):
                return f"ScopeValue{{{{}}, {cstr(v)}}}"
            if not isinstance(v, dict) or len(v) != 1:
                raise DataError(f"scope value must be a text or a one-member object: {v!r}")
            (member, value), = v.items()
            return f"ScopeValue{{{cstr(member)}, {cstr(value)}}}"
        return self.array("ScopeValue", values, render)


def generate(config, manifests, allowed, denied, perm_src):
    e = Emitter()
    manifest_inits = []
    for key in sorted(manifests, key=str.encode):
        perms, sets, default = manifests[key]
        perm_items = []
        for pid in sorted(perms, key=str.encode):
            p = perms[pid]
            scope = p["scope"]
            perm_items.append(
                f"PermissionRecord{{{cstr(pid)}, {e.names(p['allow'])}, {e.names(p['deny'])}, "
                f"{'true' if scope is not None else 'false'}, {e.scope_values(scope or [])}}}")
        perm_span = e.array("PermissionRecord", perm_items, lambda s: s)
        set_items = [f"SetRecord{{{cstr(sid)}, {e.names(sets[sid])}}}" for sid in sorted(sets, key=str.encode)]
        set_span = e.array("SetRecord", set_items, lambda s: s)
        manifest_inits.append(f"ManifestRecord{{{cstr(key)}, {perm_span}, {set_span}, {e.names(default)}}}")

    def grant_items(grants):
        return [
            f"GrantRecord{{{cstr(g['key'])}, {'true' if g['local'] else 'false'}, {e.names(g['windows'])}, "
            f"{e.names(g['webviews'])}, {int(g['scope_id'])}u}}" for g in grants]

    allowed_span = e.array("GrantRecord", grant_items(allowed), lambda s: s)
    denied_span = e.array("GrantRecord", grant_items(denied), lambda s: s)

    def scope_record(s):
        allow = s["allow"]
        if isinstance(allow, str):
            allow = perm_src["scopeLists"][allow]
        return f"ScopeRecord{{{e.scope_values(allow)}, {e.scope_values(s.get('deny', []))}}}"

    cmd_scopes = [f"CommandScopeRecord{{{int(i)}u, {scope_record(s)}}}"
                  for i, s in sorted(perm_src["commandScopes"].items(), key=lambda kv: int(kv[0]))]
    cmd_span = e.array("CommandScopeRecord", cmd_scopes, lambda s: s)
    glob_scopes = [f"GlobalScopeRecord{{{cstr(p)}, {scope_record(s)}}}"
                   for p, s in sorted(perm_src["globalScopes"].items(), key=lambda kv: kv[0].encode())]
    glob_span = e.array("GlobalScopeRecord", glob_scopes, lambda s: s)
    manifest_span = e.array("ManifestRecord", manifest_inits, lambda s: s)

    c = config
    updater = c["plugins"]["updater"]
    app = (f"constexpr AppConfigRecord kAppConfig{{{cstr(c['productName'])}, {cstr(c['version'])}, "
           f"{cstr(c['identifier'])}, {cstr(c['build']['devUrl'])}, {cstr(c['build']['frontendDist'])}, "
           f"{e.names(c['bundle']['icon'])}, {e.names(updater['endpoints'])}, {cstr(updater['pubkey'])}, "
           f"{cstr(c['package']['authors'])}, {cstr(c['package']['description'])}, "
           f"{cstr(c['package']['packageName'])}}};")

    def span_fn(rtype, name, ident):
        if ident == "{}":
            return f"std::span<const {rtype}> {name}() {{ return {{}}; }}"
        return f"std::span<const {rtype}> {name}() {{ return {ident}; }}"

    out = [
        "// Generated by tools/gen_context_data.py from config/. Do not edit.",
        '#include "app/embedded/compiled_data.hpp"',
        "",
        "namespace vh::compiled {",
        "namespace {",
        "",
        *e.lines,
        app,
        "",
        "}  // namespace",
        "",
        "const AppConfigRecord& app_config() { return kAppConfig; }",
        span_fn("ManifestRecord", "manifests", manifest_span),
        span_fn("GrantRecord", "allowed_grants", allowed_span),
        span_fn("GrantRecord", "denied_grants", denied_span),
        span_fn("CommandScopeRecord", "command_scopes", cmd_span),
        span_fn("GlobalScopeRecord", "global_scopes", glob_span),
        f"bool has_app_manifest() {{ return {'true' if perm_src.get('appManifest') else 'false'}; }}",
        "",
        "}  // namespace vh::compiled",
        "",
    ]
    return "\n".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--config-dir", required=True)
    ap.add_argument("--pubkey-file", required=True, help="minisign public key file")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE", help="a build setting")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    try:
        settings = dict(s.split("=", 1) for s in args.set)
        with open(args.pubkey_file, "rb") as f:
            key_file = f.read()
        lines = key_file.split(b"\n")
        if len(lines) < 2 or not lines[0].startswith(b"untrusted comment:") or \
                len(base64.b64decode(lines[1], validate=True)) != 42:
            raise DataError(f"{args.pubkey_file} is not a minisign public key file")
        settings["VH_UPDATER_PUBKEY_BASE64"] = base64.b64encode(key_file).decode()

        def load(name):
            with open(os.path.join(args.config_dir, name), encoding="utf-8") as f:
                return substitute(json.load(f), settings)

        config = load("app.json")
        manifest_src = load("manifests.json")["manifests"]
        perm_src = load("permissions.json")
        manifests = {k: expand_manifest(k, v) for k, v in manifest_src.items()}
        check_manifests(manifests)
        allowed = expand_grants(perm_src, manifests, "allow")
        denied = expand_grants(perm_src, manifests, "deny")
        write_if_changed(args.out, generate(config, manifests, allowed, denied, perm_src))
    except (DataError, OSError, ValueError, KeyError) as err:
        print(f"gen_context_data: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
