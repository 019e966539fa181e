#!/usr/bin/env bash
# One sanitizer lane, built with clang in its own build folder, assertions on:
#   address  ASan + UBSan: the libraries and the whole suite; the fuzz harnesses are built beside it
#            from the same objects (scripts/fuzz.sh runs them with VELTO_FUZZ_BUILD=build-asan)
#   thread   TSan: the tests that run our threads (worker, sign-in and renewal threads, the loop's
#            message queue, single instance, parallel image bands, the simulated Hub's clients)
# Reports from the desktop libraries themselves are suppressed in tests/sanitizers/*.supp;
# nothing of ours is.
#   scripts/sanitize.sh address|thread [build|test]   both steps when none is named
set -euo pipefail
cd "$(dirname "$0")/.."
lane=${1:?usage: sanitize.sh address|thread [build|test]}
step=${2:-all}
jobs=$(nproc)
supp=$PWD/tests/sanitizers
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer

case "$lane" in
  address)
    dir=build-asan
    sanitizers=address,undefined
    extra=(-DVELTO_FUZZ=ON)
    targets=(all)
    programs=()
    threaded=()
    tests=(-E 'package')
    ;;
  thread)
    dir=build-tsan
    sanitizers=thread
    extra=()
    # The test entries, and the programs that hold them (one program per layer or area).
    threaded=(unit_worker_test unit_tray_loop_test unit_single_instance_test unit_agent_model_image_test
              unit_image_png_write_test unit_image_resize_test integration_ops_sign_in_test
              integration_ops_sync_test integration_agent_computer_use_test integration_hub_sim_test)
    targets=(unit_app_tests unit_agent_tests unit_imaging_tests integration_tests)
    programs=(velto-hub-sim)
    tests=(-R "^($(IFS='|'; echo "${threaded[*]}"))\$")
    ;;
  *)
    echo "unknown lane: $lane" >&2
    exit 2
    ;;
esac

if [[ "$step" == all || "$step" == build ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVELTO_SANITIZE="$sanitizers" -DVELTO_BUILD_BENCH=OFF "${extra[@]}"
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}" "${programs[@]}"
fi
[[ "$step" == all || "$step" == test ]] || exit 0

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:external_symbolizer_path=$symbolizer"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:external_symbolizer_path=$symbolizer"
cd "$dir"
# A renamed or moved test must not drop out of the lane unnoticed.
if ((${#threaded[@]})); then
  found=$(ctest -N "${tests[@]}" | sed -n 's/^Total Tests: //p')
  if [[ "$found" != "${#threaded[@]}" ]]; then
    echo "the thread lane names ${#threaded[@]} tests but ctest finds ${found:-none} of them" >&2
    exit 1
  fi
fi
ctest --output-on-failure -j "$jobs" --timeout 900 "${tests[@]}"
