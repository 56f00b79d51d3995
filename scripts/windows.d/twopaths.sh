# Two checkouts of one commit in two folders build the same bytes: the commit is cloned into a
# second, deeper folder under build-windows/, which builds its own sysroot (from a copy of the
# sources fetched here), program and dist; then every file that ships is compared. Not one of the
# default stages: it builds everything a second time.

second_checkout=$work/second-checkout/a/longer/path

compare_two_paths() {
    local commit
    commit=$(git -C "$root" rev-parse HEAD)
    git -C "$root" diff --quiet HEAD -- || {
        echo "the checkout has changes that are not committed: the second one would not have them" >&2
        return 1
    }
    # This checkout's files as of the commit (the files carry its time).
    build_project
    collect_dist
    say "a second checkout of $commit in $second_checkout"
    rm -rf "$work/second-checkout"
    git clone -q --no-hardlinks "$root" "$second_checkout"
    git -C "$second_checkout" checkout -q "$commit"
    mkdir -p "$second_checkout/build-windows"
    cp -a "$sources" "$private_apt_dir" "$second_checkout/build-windows/"
    local started=$SECONDS
    LIBRARY_WINDOWS_JOBS=$jobs "$second_checkout/scripts/windows" sysroot build dist >"$work/second-checkout.log" 2>&1 ||
        { tail -40 "$work/second-checkout.log"; echo "the second checkout's build failed: see $work/second-checkout.log" >&2; return 1; }
    local other=$second_checkout/dist/windows differ=() file
    while IFS= read -r -d '' file; do
        cmp -s "$file" "$other/${file#"$dist"/}" || differ+=("${file#"$dist"/}")
    done < <(find "$dist" -type f -print0)
    while IFS= read -r -d '' file; do
        cmp -s "$file" "$second_checkout/build-windows/installed-folder/${file#"$work/installed-folder"/}" ||
            differ+=("installed folder: ${file#"$work/installed-folder"/}")
    done < <(find "$work/installed-folder" -type f -print0)
    local count
    count=$(($(find "$dist" -type f | wc -l) + $(find "$work/installed-folder" -type f | wc -l)))
    if [ ${#differ[@]} -eq 0 ]; then
        summary+=("two checkout paths: the same bytes in all $count files (zip, installer, every exe and DLL; second build $(((SECONDS - started) / 60)) min)")
    else
        printf 'differs between the two checkouts: %s\n' "${differ[@]}"
        summary+=("two checkout paths: ${#differ[@]} of $count files differ")
        failed=1
    fi
}
