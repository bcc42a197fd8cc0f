#!/usr/bin/env bash
# Fails when a file of the add-on (Sources/) or of its platform layer (Platform/) includes a
# header of a layer its own does not link, as cmake/Layers.txt lists them: each such line
# is printed as file:line with the include and the folders that layer may include. Reading
# the include lines catches what the compiler cannot, such as an upward include of a
# header whose code no one calls. Also fails on a table that links a layer not listed
# above the linking one, and on a Sources/ folder the table does not name.
set -euo pipefail
cd "$(dirname "$0")/.."
table=cmake/Layers.txt

declare -A folderOf=()  # target -> folder
declare -A mayUse=()    # target -> space-separated folder names its files may include
declare -A targetOf=()  # folder -> target
failed=0

while read -r target folder links; do
  [[ -z "$target" || "$target" == \#* ]] && continue
  if [[ ! -d "$folder" ]]; then
    echo "$table: $target names $folder, which is not a folder"
    failed=1
  fi
  # The add-on's entry points (the Sources row) have no headers of their own.
  uses=""
  if [[ "$folder" != "Sources" ]]; then uses="${folder##*/}"; fi
  for link in $links; do
    if [[ -z "${folderOf[$link]+set}" ]]; then
      echo "$table: $target links $link, which is not a layer listed above it"
      failed=1
      continue
    fi
    uses+=" ${mayUse[$link]}"
  done
  folderOf[$target]="$folder"
  targetOf[$folder]="$target"
  mayUse[$target]="$(tr ' ' '\n' <<<"$uses" | sed '/^$/d' | sort -u | tr '\n' ' ')"
done <"$table"

for dir in Sources/*/; do
  dir="${dir%/}"
  if [[ -z "${targetOf[$dir]+set}" ]]; then
    echo "$table: no layer for $dir"
    failed=1
  fi
done

# The folders an include line can name: every layer's, and the rest of the repository's
# code, which no layer may include.
declare -A projectFolder=([Sources]=1 [HostSim]=1 [Tests]=1 [Bench]=1 [Fuzz]=1)
for folder in "${folderOf[@]}"; do
  projectFolder[${folder##*/}]=1
done

# The layer a file belongs to: the row with the longest folder that holds it.
layerOf() {
  local dir="${1%/*}"
  layer=""
  while [[ -z "${targetOf[$dir]+set}" ]]; do
    [[ "$dir" == */* ]] || return 0
    dir="${dir%/*}"
  done
  layer="${targetOf[$dir]}"
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([A-Za-z0-9_]+)/'
while IFS=: read -r file line text; do
  [[ "$text" =~ $include_line ]] || continue
  folder="${BASH_REMATCH[1]}"
  [[ -z "${projectFolder[$folder]+set}" ]] && continue
  layerOf "$file"
  [[ -z "$layer" ]] && continue
  if [[ " ${mayUse[$layer]} " != *" $folder "* ]]; then
    echo "$file:$line: ${text#"${text%%[![:space:]]*}"}: $layer may include only ${mayUse[$layer]% }"
    failed=1
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' "$include_line" Sources Platform | sort -t: -k1,1 -k2,2n)

if ((failed)); then
  echo "layering: FAILED (cmake/Layers.txt says which layer may include which)"
  exit 1
fi
echo "layering: every include line of Sources/ and Platform/ stays within its layer and those below"
