"""A source folder written by others: files still being written or replaced,
links at CSV names, pipes and devices at DAT names."""

import harness

if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
