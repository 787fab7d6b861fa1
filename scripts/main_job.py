"""The main job: import corvane and show what its module body binds."""
import corvane

names = [n for n in vars(corvane) if not (n.startswith("__") and n.endswith("__"))]
print(f"corvane imported from {corvane.__file__}")
print(f"{len(names)} module-level names: {', '.join(names)}")
eda = corvane.EDA()
print(f"EDA facade: eda.array is numpy.array: {eda.array is corvane.np.array}")
