"""Plain-Python versions of three of corvane's methods, written the way an
interpreter-level implementation would write them, so that bench.py can run
the native call path and the interpreter's own against the same data in the
same process. The weights and the Markdown renderer are the plain-Python
model's (tests/reference.py; bench.py puts tests/ on the import path)."""
import dataclasses

from reference import BREAKDOWN_WEIGHTS, ReferenceReport

import corvane


class PlainEDA:
    def _is_public(self, name):
        return not name.startswith("_")


def weighted_total(self):
    weights = dict(BREAKDOWN_WEIGHTS)  # the method's table is made afresh on each call
    total = sum(getattr(self, name) * weight for name, weight in weights.items())
    return float(total) / 100.0


def to_markdown(self, *, max_mi=15, max_cat=15):
    model = ReferenceReport(corvane, *(getattr(self, field.name) for field in dataclasses.fields(self)))
    return model.to_markdown(max_mi=max_mi, max_cat=max_cat)
