# Run before every run-sh example of the guides (guides.py run-sh): what the guides' shell blocks
# take as given and a studio's own shell would not define.
#
# refused <command...>: the command must fail (its message shows what was refused); a command
# that succeeds fails the example.
refused() {
  if "$@"; then
    echo "accepted, but a refusal was expected: $*" >&2
    return 1
  fi
}
