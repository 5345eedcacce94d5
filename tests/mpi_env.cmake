# Read by ctest before any test starts, so that every test inherits it: the
# one place where the tests' OpenMPI environment is set. OpenMPI as root,
# more processes than cores, and ranks that keep their OpenMP threads.
set(ENV{OMPI_ALLOW_RUN_AS_ROOT} 1)
set(ENV{OMPI_ALLOW_RUN_AS_ROOT_CONFIRM} 1)
set(ENV{OMPI_MCA_rmaps_base_oversubscribe} 1)
set(ENV{OMPI_MCA_hwloc_base_binding_policy} none)
