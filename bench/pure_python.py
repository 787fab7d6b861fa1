"""Plain-Python versions of three of corvane's methods, written the way an
interpreter-level implementation would write them, so that bench.py can run
the native call path and the interpreter's own against the same data in the
same process. The weights and the Markdown renderer are the plain-Python
model's (tests/reference.py; bench.py puts tests/ on the import path)."""
from reference import BREAKDOWN_WEIGHTS
from reference import to_markdown as model_markdown

import corvane


class PlainEDA:
    def _is_public(self, name):
        return not name.startswith("_")


def weighted_total(self):
    weights = dict(BREAKDOWN_WEIGHTS)  # the method's table is made afresh on each call
    total = sum(getattr(self, name) * weight for name, weight in weights.items())
    return float(total) / 100.0


def to_markdown(self, *, max_mi=15, max_cat=15):
    return model_markdown(corvane, self, max_mi=max_mi, max_cat=max_cat)
