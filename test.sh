#!/usr/bin/env bash
# Installs what the build and tests need, builds with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcurl4-openssl-dev libssl-dev libssh-dev libzip-dev libcrypto++-dev fonts-dejavu-core fonts-urw-base35
          fonts-wqy-microhei tango-icon-theme
          zip unzip openssl python3 desktop-file-utils python3-asyncssh openssh-client
          python3-pyftpdlib python3-openssl curl poppler-utils clang)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

JOBS=${JOBS:-$(nproc)}
# The two builds need about 5 GB; say what the disk has, for a run that fails on it.
df -h . | tail -1

# No static object of the program may have a destructor that runs at exit
# (docs/memory.md): clang parses every source of the program for it first.
JOBS="$JOBS" tools/check_static_destructors.sh "${STATICS_BUILD_DIR:-build-statics}"

BUILD=${BUILD_DIR:-build}
LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Line tables only, compressed: a report still names file and line of every
# frame, and the two builds fit on a small disk (full debug information in
# each of the ~200 programs took about 8 GB).
DEBUG_FLAGS=(-DCMAKE_EXE_LINKER_FLAGS="-gz" -DCMAKE_SHARED_LINKER_FLAGS="-gz")
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -gz -DNDEBUG" "${DEBUG_FLAGS[@]}" "${LAUNCHER[@]}"
cmake --build "$BUILD" -j "$JOBS"

# The tests read text by the locale: the same one wherever they run.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)

# Scans of several windows on several threads, the load, save and Replace
# All of large texts on their worker, Find All's lines handed from a worker
# to the output window, the print preview's layouts beside its page view,
# and the find-in-files,
# file-encryption, compare and directory-compare workers and the remote
# transfers beside the user-interface thread (two directory-compare jobs
# read as their windows read them), every long job of a view resized while
# its worker has the text, once more under ThreadSanitizer.
# A second build, kept to these tests and what they link, at -O1 with line
# tables only: a fifth to two fifths less compile time a file, and a report
# still names every frame.
TSAN_BUILD=${TSAN_BUILD_DIR:-build-tsan}
TSAN_TESTS=(text/test_text_test_text_adapter_threads search/test_search_test_find_in_files_threads
            crypt/test_crypt_test_encrypt_local_files compare/test_compare_ui_test_cmp_run
            remote/test_remote_test_remote_transfer compare/test_compare_test_dir_compare
            remote/test_remote_test_remote_job_transfer
            search/test_search_ui_test_line_tools_threads
            remote/test_remote_test_remote_job_delete remote/test_remote_ui_test_ftp_file_list
            editor/test_editor_ui_test_edit_load_dialog document/test_document_test_save_document
            editor/test_editor_ui_test_find_all document/test_document_ui_test_print
            document/test_document_ui_test_vorlindel_view)
cmake -S . -B "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -gz" \
  "${DEBUG_FLAGS[@]}" -DCV_SANITIZE_THREAD=ON -DCV_BUILD_BENCH=OFF "${LAUNCHER[@]}" >/dev/null
cmake --build "$TSAN_BUILD" -j "$JOBS" --target "${TSAN_TESTS[@]##*/}"
TSAN_SUPP="$(pwd)/tests/tsan.supp"
for t in "${TSAN_TESTS[@]}"; do
  (cd "$TSAN_BUILD/tests/${t%%/*}" &&
     TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$TSAN_SUPP" "./${t##*/}")
done
