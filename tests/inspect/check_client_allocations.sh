#!/usr/bin/env bash
# Every heap block of the client comes from its one allocation point,
# client/core/allocation.cpp, so that the allocation-failure tests see all of
# them: no other file of the client calls the C or system allocators, builds
# a standard container or smart pointer (they allocate with the global new),
# or uses a new-expression other than placement new. The one class allocated
# with new is Connection, whose base Channel routes its operator new and
# delete to the allocation point. Comments are not searched.
# Usage: check_client_allocations.sh <client folder>
set -euo pipefail
client=$(cd "${1:?client folder}" && pwd)

calls='\b(malloc|calloc|realloc|free|strdup|_strdup|HeapAlloc|HeapReAlloc|HeapFree|LocalAlloc|GlobalAlloc|VirtualAlloc|CoTaskMemAlloc)[[:space:]]*\('
containers='std::(vector|string|basic_string|deque|list|map|set|unordered_map|unordered_set|unique_ptr|shared_ptr|make_unique|make_shared|function)\b'
# A new-expression naming a type ("new T", "new (std::nothrow) T"); placement
# new ("new (block) T") and operator new declarations do not match.
new_expression='\bnew[[:space:]]+(\([[:space:]]*std::nothrow[[:space:]]*\)[[:space:]]*)?[A-Za-z_][A-Za-z0-9_:]*'
allowed_new='\bnew[[:space:]]+\([[:space:]]*std::nothrow[[:space:]]*\)[[:space:]]*Connection\('

found=0
while IFS= read -r -d '' file; do
  [ "$file" = "$client/core/allocation.cpp" ] && continue
  # Line comments cut off; the line numbers stay.
  hits=$(sed -e 's://.*$::' "$file" | grep -nE "$calls|$containers|$new_expression" | grep -vE "$allowed_new" || true)
  if [ -n "$hits" ]; then
    while IFS= read -r hit; do
      echo "$file:$hit: allocates outside client/core/allocation.cpp"
    done <<< "$hits"
    found=1
  fi
done < <(find "$client" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$found" -ne 0 ]; then
  exit 1
fi
count=$(find "$client" -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l)
echo "checked $count files of $client: every allocation goes through the allocation point"
