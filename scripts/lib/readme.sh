# The README's own commands, for the scripts that run them as a reader would:
# source it, then `readme_block SECTION` prints the first indented block of
# commands in the README section headed "## SECTION" (`readme_block SECTION 2`
# the second), without its indentation.

readme_block() {
  awk -v heading="## $1" -v wanted="${2:-1}" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    !inside { next }
    /^    / { if (!in_block) { blocks++; in_block = 1 } if (blocks == wanted) print substr($0, 5); next }
    { in_block = 0 }
  ' "${README:-README.md}"
}
