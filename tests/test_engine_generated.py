"""Generated frames: over dtypes, labels, indexes, targets and options, the engine
returns a report equal to the plain-Python model's, or raises what the model
raises and what its failure rules allow for that input; every report renders;
the caller's frame is left as it was.

The number of examples comes from the hypothesis profile that tests/conftest.py
loads (CORVANE_HYPOTHESIS=ci|short|long).  Examples that once failed stand at
the end of this file as plain regression tests.
"""
import zlib

import numpy as np
import pandas as pd
import pytest
from hypothesis import event, given
from hypothesis import strategies as st

import corvane
from frames import assert_frame_unchanged, frame_state
from helpers import SubFrame
from reference import check_engine_against_model

pytestmark = pytest.mark.filterwarnings("ignore")

NAN, INF = float("nan"), float("inf")


def chance(draw, percent):
    """True in about `percent` out of 100 draws; shrinks towards False."""
    # sampled_from picks about uniformly, where integers() favours small values
    return draw(st.sampled_from(range(100))) >= 100 - percent


# ---- column values ------------------------------------------------------------

TEXTS = ["a", "b", "c", "north", "1.5", "0", "", "x y", "*bold*"]
FLOATS = st.one_of(
    st.sampled_from([0.0, 1.0, -1.5, 2.5, 1e6, -1e-9, NAN, NAN, INF, -INF]),
    st.floats(-1e3, 1e3, allow_nan=False),
    st.floats(width=64),
)
INTS = st.one_of(st.sampled_from([0, 1, 2, -3, 7]), st.integers(-(10**6), 10**6))
OBJECTS = st.one_of(st.sampled_from(TEXTS), st.none(), st.integers(-5, 5), st.floats(-10, 10))
NESTED = st.one_of(
    OBJECTS,
    st.lists(st.integers(0, 3), max_size=2),
    st.dictionaries(st.sampled_from(["k", "v"]), st.integers(0, 3), max_size=1),
)
# Offsets in units of the stamp step; None stands for NaT.
STAMP_OFFSETS = st.one_of(st.integers(0, 400), st.none())


def _objects(values):
    out = np.empty(len(values), dtype=object)
    for i, v in enumerate(values):
        out[i] = v
    return out


def _stamps(offsets, unit, tz=None):
    stamps = pd.to_datetime(
        [pd.NaT if off is None else pd.Timestamp("2021-03-01") + pd.Timedelta(off, unit=unit) for off in offsets]
    )
    if not isinstance(stamps, pd.DatetimeIndex):  # no rows
        stamps = pd.DatetimeIndex(stamps)
    return stamps.tz_localize(tz) if tz else stamps


# dtype kind -> (element strategy, builder of the column's values from the drawn elements)
COLUMN_KINDS = {
    "float": (FLOATS, lambda v: np.array(v, dtype=float)),
    "float32": (st.floats(-1e3, 1e3, width=32) | st.just(NAN), lambda v: np.array(v, dtype=np.float32)),
    "int": (INTS, lambda v: np.array(v, dtype=np.int64)),
    "uint8": (st.integers(0, 255), lambda v: np.array(v, dtype=np.uint8)),
    "bool": (st.booleans(), lambda v: np.array(v, dtype=bool)),
    "Int64": (st.none() | st.integers(-5, 5), lambda v: pd.array(v, dtype="Int64")),
    "Float64": (st.none() | st.floats(-5, 5), lambda v: pd.array(v, dtype="Float64")),
    "boolean": (st.none() | st.booleans(), lambda v: pd.array(v, dtype="boolean")),
    "string": (st.none() | st.sampled_from(TEXTS), lambda v: pd.array(v, dtype="string")),
    "category": (
        st.none() | st.sampled_from(TEXTS[:4]),
        lambda v: pd.Categorical(v, categories=TEXTS[:4] + ["unused"]),
    ),
    "text": (st.sampled_from(TEXTS) | st.none(), _objects),
    "object-mixed": (OBJECTS, _objects),
    "object-nested": (NESTED, _objects),
    "ids": (st.sampled_from(["id"] * 29 + [None]), lambda v: _objects([x and f"{x}{i}" for i, x in enumerate(v)])),
    "walk": (st.floats(-1, 2), lambda v: np.cumsum(np.array(v, dtype=float))),
    "datetime": (STAMP_OFFSETS, lambda v: _stamps(v, "D")),
    "datetime-tz": (STAMP_OFFSETS, lambda v: _stamps(v, "h", "Asia/Tokyo")),
    "timedelta": (STAMP_OFFSETS, lambda v: pd.to_timedelta([pd.NaT if x is None else x for x in v], unit="s")),
}

# Column cells that cannot be hashed fail the whole call: drawn more rarely.
KIND_POOL = [kind for kind in sorted(COLUMN_KINDS) for _ in range(1 if kind == "object-nested" else 3)]

# ---- labels -------------------------------------------------------------------

LABEL_POOLS = {
    "text": ["a", "b", "y", "target", "when", "Ground-Truth", "c d", "x_1", "*m*", ""],
    "int": [0, 1, 2, 7, -1, 10, 2**40],
    "float": [0.5, 1.5, -2.25, 3.75, 1e-3, 1e9],
    "tuple": [("g", 1), ("g", 2), ("h", 1), ("y",), ("h", "x"), (0, 0.5)],
}


@st.composite
def column_labels(draw, n_cols):
    kinds = draw(st.sampled_from(["text", "int", "float", "tuple", "mixed"]))
    pool = (
        [label for labels in LABEL_POOLS.values() for label in labels] if kinds == "mixed" else LABEL_POOLS[kinds]
    )
    labels = draw(st.lists(st.sampled_from(pool), min_size=n_cols, max_size=n_cols, unique=True))
    if n_cols >= 2 and chance(draw, 8):
        i, j = draw(st.permutations(range(n_cols)))[:2]
        labels[i] = labels[j]
    return labels


# ---- indexes ------------------------------------------------------------------

INDEX_KINDS = [
    "range",
    "range",
    "shuffled-int",
    "text",
    "datetime-regular",
    "datetime-regular",
    "datetime-unsorted",
    "datetime-duplicated",
    "datetime-irregular",
    "datetime-tz",
]


@st.composite
def frame_index(draw, n_rows):
    kind = draw(st.sampled_from(INDEX_KINDS))
    if kind == "range":
        return kind, pd.RangeIndex(n_rows)
    if kind == "shuffled-int":
        return kind, pd.Index(draw(st.permutations(range(n_rows))), dtype=np.int64)
    if kind == "text":
        return kind, pd.Index([f"r{i}" for i in range(n_rows)], dtype=object)
    freq = draw(st.sampled_from(["D", "h", "W-SUN", "MS", "15min"]))
    regular = pd.date_range("2020-01-06", periods=n_rows, freq=freq)
    if kind == "datetime-regular":
        return kind, regular
    if kind == "datetime-tz":
        return kind, regular.tz_localize("UTC")
    if kind == "datetime-unsorted":
        return kind, regular[list(draw(st.permutations(range(n_rows))))]
    if kind == "datetime-duplicated":
        repeats = draw(st.lists(st.integers(0, max(n_rows - 1, 0)), min_size=n_rows, max_size=n_rows))
        return kind, regular[sorted(repeats)] if n_rows else regular
    steps = draw(st.lists(st.integers(1, 5), min_size=n_rows, max_size=n_rows))
    return kind, pd.DatetimeIndex(pd.Timestamp("2020-01-06") + pd.to_timedelta(np.cumsum(steps), unit="h"))


# ---- options ------------------------------------------------------------------


def half(a, b):
    return 0.5


ABSENT = "not-a-column"
LIMITS = [0, 1, 2, -1, -3, True, None, 2.5, "3"]
CORR_METHODS = ["pearson", "kendall", "spearman", half, "bogus", None, 5]
FREQS = [None, "", "D", "h", "H", "W", "MS", "min", "Q", "Y", "B", "not-a-freq", pd.offsets.Day(), 7]


@st.composite
def targets(draw, labels):
    if chance(draw, 6):  # types the entry refuses, and an element that cannot be hashed
        return draw(st.sampled_from([frozenset(["a"]), {"a": 1}, 3, 1.5, np.array(["a"]), [["a"]]]))
    if not labels or chance(draw, 10):
        return draw(st.sampled_from([None, ABSENT, "", []]))
    if chance(draw, 50):  # one label, as given (text, or a label of another type)
        return draw(st.sampled_from(labels))
    names = draw(st.lists(st.sampled_from(labels + [ABSENT]), min_size=1, max_size=3))
    return draw(st.sampled_from([list, tuple, set]))(names)


@st.composite
def options(draw, labels, datetime_labels):
    opts = {}
    if chance(draw, 70):
        opts["target"] = draw(targets(labels))
    if chance(draw, 30):
        pool = datetime_labels * 3 + labels + [ABSENT, "", None]
        opts["datetime_col"] = draw(st.sampled_from(pool))
        if opts["datetime_col"] in labels and chance(draw, 25):  # the time stamps as a target too
            opts["target"] = [opts["datetime_col"], *draw(st.lists(st.sampled_from(labels), max_size=2))]
    if chance(draw, 30):
        opts["freq"] = draw(st.sampled_from(FREQS))
    for name in ("max_mi_features", "max_cat_features"):
        if chance(draw, 15):
            opts[name] = draw(st.sampled_from(LIMITS))
    if chance(draw, 30):
        opts["corr_method"] = draw(st.sampled_from(CORR_METHODS))
    return opts


# ---- frames -------------------------------------------------------------------


@st.composite
def cases(draw):
    """(df, options): a frame over the dtype, label and index matrix, and options for it."""
    n_rows = draw(st.sampled_from([30, 0, 1, 2, 3, 5, 12, 24, 45]))
    if chance(draw, 6):  # enough rows for the size, split and cardinality thresholds
        n_rows = draw(st.sampled_from([320, 1100]))
    n_cols = draw(st.sampled_from([3, 0, 1, 2, 4, 6]))
    labels = draw(column_labels(n_cols))
    kinds = draw(st.lists(st.sampled_from(KIND_POOL), min_size=n_cols, max_size=n_cols))
    columns = {}
    for position, kind in enumerate(kinds):
        elements, build = COLUMN_KINDS[kind]
        # up to 45 drawn values, repeated over longer frames
        drawn = draw(st.lists(elements, min_size=min(n_rows, 45), max_size=min(n_rows, 45)))
        columns[position] = build((drawn * (n_rows // max(len(drawn), 1) + 1))[:n_rows])
    index_kind, index = draw(frame_index(n_rows))
    df = pd.DataFrame(columns, index=index)
    df.columns = labels if n_cols else df.columns
    datetime_labels = [label for label, kind in zip(labels, kinds) if kind.startswith("datetime")]
    opts = draw(options(labels, datetime_labels))

    if chance(draw, 3):  # no DataFrame at all
        return draw(st.sampled_from([df.iloc[:, 0] if n_cols else df.index, columns, None])), opts
    if chance(draw, 5):
        df = SubFrame(df)
    if chance(draw, 5) and df.columns.is_unique and df.index.is_unique:
        df = df.set_flags(allows_duplicate_labels=False)
    df.attrs = {"drawn": f"{n_rows}x{n_cols} {index_kind}", "kinds": list(kinds)}
    return df, opts


# ---- what the failure rules allow -----------------------------------------------


def _hashable(value):
    try:
        hash(value)
    except TypeError:
        return False
    return True


def _is_limit(value):
    # what a slice bound accepts: an int (bool included), None, or an object with __index__
    return value is None or hasattr(type(value), "__index__")


def allowed_errors(df, options):
    """The exception types that may reach the caller for this input, by the engine's failure rules."""
    if not isinstance(df, pd.DataFrame):
        return {AssertionError}
    target = options.get("target")
    if target is not None and not isinstance(target, (str, list, tuple, set)):
        return {TypeError}  # target must be None, str, or list/tuple/set of str
    errors = set()
    if isinstance(target, (list, tuple, set)) and not all(_hashable(t) for t in target):
        errors.add(TypeError)  # the membership test of an element against the labels
    if not df.columns.is_unique:
        errors.add(ValueError)  # the constant-column step: a frame's distinct counts have no truth value
        # item access of the column classes: pandas' lookup of a repeated label
        # among tuples of an object index can fail with KeyError
        errors.add(KeyError)
    columns = [df.iloc[:, i] for i in range(df.shape[1])]
    if any(s.dtype == object and not all(_hashable(v) for v in s) for s in columns):
        errors.add(TypeError)  # the constant-column step: distinct count of lists or dicts
    if not _is_limit(options.get("max_cat_features", 80)) or options.get("max_cat_features", 80) is None:
        errors.add(TypeError)  # the slice of the rare-level stage; min(None, n) in the categorical relevance
    if not isinstance(options.get("max_mi_features", 60), int):
        errors.add(TypeError)  # min() against the column count, or the slice of the numeric relevance
    if any(s.dtype == "boolean" and s.isna().any() for s in _target_columns(df, target)):
        errors.add(TypeError)  # the target statistics: the zero share of a nullable boolean holding NA
    errors |= _time_index_errors(df, options)
    return errors


def _target_columns(df, target):
    if isinstance(target, str):
        target = [target]
    if not isinstance(target, (list, tuple, set)):
        return []
    names = [t for t in target if _hashable(t) and t in df.columns]
    return [df[t] for t in names if isinstance(df[t], pd.Series)]


def _time_index_errors(df, options):
    datetime_col, freq = options.get("datetime_col"), options.get("freq")
    if datetime_col and _hashable(datetime_col) and datetime_col in df.columns:
        stamps = df[datetime_col]
        if isinstance(stamps, pd.DataFrame):
            return set()  # repeated labels fail earlier
    elif isinstance(df.index, pd.DatetimeIndex):
        stamps = df.index.to_series()
    else:
        return set()
    if len(stamps) == 0:
        return set()
    if freq:
        # a truthy freq that is not text has no upper(), at the lag table
        return set() if isinstance(freq, str) else {AttributeError}
    if (
        len(stamps) >= 3
        and pd.api.types.is_datetime64_any_dtype(stamps)
        and not stamps.isna().any()
    ):
        return set()  # pandas infers a frequency or None from three stamps or more
    # inference from one or two stamps, or from stamps that are no datetimes;
    # differencing of stamps that pandas read from text
    return {ValueError, TypeError}


# ---- the property ---------------------------------------------------------------


def seed_of(df, options):
    return zlib.crc32(repr((getattr(df, "shape", None), sorted(options))).encode()) % (2**31)


def assert_engine_holds(df, options):
    state = frame_state(df) if isinstance(df, pd.DataFrame) else None
    allowed = allowed_errors(df, options)
    result = []
    check_engine_against_model(corvane, df, options, seed=seed_of(df, options), engine_result=result)
    (outcome,) = result
    if isinstance(outcome, BaseException):
        assert isinstance(outcome, tuple(allowed)), f"{outcome!r} is not among {sorted(e.__name__ for e in allowed)}"
    else:
        assert isinstance(outcome, corvane.EdaReport)
        as_dict = outcome.to_dict()
        assert as_dict["schema"]["n_rows"] == len(df)
        text = outcome.to_markdown()
        assert text.startswith(f"# EDA & DNN Suitability: **{outcome.suitability_score}/100**")
        assert not text.endswith("\n") and "\n## Recommendations\n- " in text
        assert 0.0 <= outcome.suitability_score <= 100.0
    if state is not None:
        assert_frame_unchanged(df, state)
    return outcome


@given(cases())
def test_generated_frames(case):
    df, options = case
    outcome = assert_engine_holds(df, options)
    event(f"outcome: {type(outcome).__name__}")


# ---- examples the generation found ------------------------------------------------


def _tuple_labels(df, labels):
    df.columns = pd.Index(labels, dtype=object, tupleize_cols=False)
    return df


FOUND = [
    # the zero share of the target statistics tests pd.NA for truth
    (
        "boolean-target-with-na",
        pd.DataFrame({"x": pd.array([None], dtype="Float64"), "t": pd.array([None], dtype="boolean")}),
        {"target": ["t"], "corr_method": "pearson"},
        TypeError,
    ),
    (
        "boolean-target-with-na-among-values",
        pd.DataFrame({"x": np.arange(30.0), "t": pd.array([True, None, False] * 10, dtype="boolean")}),
        {"target": "t"},
        TypeError,
    ),
    # pandas' lookup of a repeated tuple among the labels of an object index
    # fails before the constant-column step can
    (
        "repeated-tuple-labels",
        _tuple_labels(pd.DataFrame({0: [np.nan], 1: [np.nan], 2: [np.nan]}), [("g", 2), ("g", 2), ("h", 1)]),
        {},
        KeyError,
    ),
]


@pytest.mark.parametrize("df, options, error", [f[1:] for f in FOUND], ids=[f[0] for f in FOUND])
def test_found_examples(df, options, error):
    assert type(assert_engine_holds(df, options)) is error
