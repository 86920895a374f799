// Sarnovel.VirusWorker.Native: the ClamAV scan worker started by the windowed program.
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/worker/worker_main.h"

int main(int argc, char** argv) {
  sarnovel::virus::ClamAvEngine engine;
  return sarnovel::virus::RunWorker(argc, argv, engine);
}
