"""Every job's outcome true: claims that end with their job, one writer per CSV
file across runs, two names of one file, a move that moves nothing, memory
refused."""

import harness

if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
