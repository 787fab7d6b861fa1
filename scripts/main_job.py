"""The main job: the Markdown report of two datasets that ship with the
pinned stack (scikit-learn's diabetes table, with its target; statsmodels'
weekly CO2 series, time-indexed, with its target), then a run of the program
corvane_run, which runs the same module body as its main module."""
import os
import subprocess
import sys

from sklearn.datasets import load_diabetes
from statsmodels.datasets import co2

import corvane

eda = corvane.EDA()

diabetes = load_diabetes(as_frame=True).frame
eda.eda_print(diabetes, target="target")
print()

weekly = co2.load_pandas().data
eda.eda_print(weekly, target="co2")
print()

program = os.path.join(os.path.dirname(sys.executable), "corvane_run")
status = subprocess.run([program]).returncode
print(f"{program} exited with status {status}")
sys.exit(status)
