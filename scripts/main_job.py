"""The main job: import corvane, show what its module body binds, and run the
program corvane_run, which runs the same module body as its main module."""
import os
import subprocess
import sys

import corvane

names = [n for n in vars(corvane) if not (n.startswith("__") and n.endswith("__"))]
print(f"corvane imported from {corvane.__file__}")
print(f"{len(names)} module-level names: {', '.join(names)}")
eda = corvane.EDA()
print(f"EDA facade: eda.array is numpy.array: {eda.array is corvane.np.array}")
program = os.path.join(os.path.dirname(sys.executable), "corvane_run")
status = subprocess.run([program]).returncode
print(f"{program} exited with status {status}")
sys.exit(status)
