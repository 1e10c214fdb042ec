# Sourced by scripts/windows-qt and scripts/windows-program: the build root
# of the Qt for Windows cache (a Debian root that scripts/windows-qt makes).

# in_build_root ROOT [--repo DIR] COMMAND...: runs COMMAND in the build root
# ROOT with a clean environment, in a mount namespace of its own (the
# system's /proc and /dev inside it and, with --repo, DIR at /repo), so that
# no mount outlives it. Needs root.
in_build_root() {
  local root=$1 repo=
  shift
  if [ "${1:-}" = --repo ]; then
    repo=$2
    shift 2
  fi
  unshare --mount --propagation private sh -eu -c '
    root=$1 repo=$2
    shift 2
    if [ -n "$repo" ]; then
      mkdir -p "$root/repo"
      mount --bind "$repo" "$root/repo"
    fi
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
  ' sh "$root" "$repo" "$@"
}
