#include "estimator_main.h"

int main(int argc, char** argv) { return EstimatorMain(argc, argv); }
