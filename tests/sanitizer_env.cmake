# Read by ctest before any test of a sanitizer build (-DTARVEL_SANITIZE=ON)
# starts, so that every test inherits it whatever environment it sets
# itself.

# Whole-program tests leave out their address-space caps, which leave the
# sanitizer's shadow memory no room.
set(ENV{TARVEL_SANITIZED} 1)

# Processes started through mpirun make no leak report: OpenMPI leaves its
# own blocks allocated at exit. Every other process keeps the leak check.
set(ENV{OMPI_MCA_mca_base_env_list} ASAN_OPTIONS=detect_leaks=0)
