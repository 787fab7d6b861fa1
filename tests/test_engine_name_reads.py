"""Module-level names are read where the steps read them, at each use, in the
interpreter's order; the frame's shape is taken as Python values.

The trace (tests/tracing.py) rebinds every module-level name after each use, so
an engine that held on to a binding, read a name the steps do not read, or
evaluated an argument before its callee gives another trace than the
plain-Python model, which is written as the steps are.  The frames reach every
size-dependent branch of the steps, and the report's own methods (to_dict,
to_markdown) are traced against the model's too.  Where no trace event shows an
operand, a single departure has a test of its own with the smallest input that
shows it.
"""
import dataclasses
import sys
import types

import numpy as np
import pandas as pd
import pytest

import corvane
from frames import sample_frames
from helpers import seed_of
from reference import ReferenceEDA, ReferenceReport, check_engine_against_model, reference_report
from tracing import TracedFrame, trace, traced_analysis, traced_label_options, traced_mappings, with_traced_labels

pytestmark = pytest.mark.filterwarnings("ignore")

FRAMES = sample_frames()


def engine_and_model_traces(df_for_engine, df_for_model, options, seed):
    eda = traced_analysis(corvane.EDA)
    model = traced_analysis(ReferenceEDA, corvane, skip=("mod",))
    np.random.seed(seed)
    engine_trace, engine_outcome = trace(corvane, lambda: eda.eda_report_and_score(df_for_engine, **options))
    np.random.seed(seed)
    model_trace, model_outcome = trace(corvane, lambda: model.eda_report_and_score(df_for_model, **options))
    return engine_trace, engine_outcome, model_trace, model_outcome


def assert_same_trace(engine_trace, model_trace):
    assert not engine_trace.outdated, f"uses of an outdated binding: {engine_trace.outdated[:5]}"
    assert not model_trace.outdated
    assert_same_events(engine_trace, model_trace)


def assert_same_outcome(engine_outcome, model_outcome):
    if isinstance(model_outcome, Exception):
        assert type(engine_outcome) is type(model_outcome) and str(engine_outcome) == str(model_outcome)
    else:
        assert isinstance(engine_outcome, corvane.EdaReport)


def assert_same_events(engine_trace, model_trace):
    got, want = engine_trace.events, model_trace.events
    if got != want:
        at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
        raise AssertionError(
            f"traces part at event {at}: engine {got[max(0, at - 3):at + 4]}, model {want[max(0, at - 3):at + 4]}"
        )


@pytest.mark.parametrize("as_subclass", [False, True], ids=["DataFrame", "subclass"])
@pytest.mark.parametrize("fid, df, options", FRAMES, ids=[fid for fid, _df, _options in FRAMES])
def test_engine_reads_what_the_model_reads_in_its_order(fid, df, options, as_subclass):
    # The subclass adds every public attribute read and item access of the
    # frames and series the call derives, each of which rebinds the names.
    make = TracedFrame if as_subclass else pd.DataFrame
    engine_trace, engine_outcome, model_trace, model_outcome = engine_and_model_traces(
        make(df.copy(deep=True)), make(df.copy(deep=True)), options, seed_of(fid)
    )
    assert_same_trace(engine_trace, model_trace)
    assert_same_outcome(engine_outcome, model_outcome)


TEXT_LABEL_FRAMES = [frame for frame in FRAMES if all(isinstance(c, str) for c in frame[1].columns)]


@pytest.mark.parametrize("fid, df, options", TEXT_LABEL_FRAMES, ids=[fid for fid, _df, _options in TEXT_LABEL_FRAMES])
def test_engine_hashes_and_writes_labels_where_the_model_does(fid, df, options):
    # The labels' hash and text forms are events besides the subclass's: a
    # label stored in a dict, looked up or written into a text before or
    # after the step that does it gives another trace.
    # Each frame has an index of its own: pandas keeps what it hashed with the index.
    engine_trace, engine_outcome, model_trace, model_outcome = engine_and_model_traces(
        with_traced_labels(TracedFrame(df)), with_traced_labels(TracedFrame(df)), traced_label_options(options),
        seed_of(fid)
    )
    assert_same_trace(engine_trace, model_trace)
    assert_same_outcome(engine_outcome, model_outcome)


def test_constructor_reads_np_for_each_submodule():
    eda_trace, eda = trace(corvane, corvane.EDA)
    assert eda_trace.events == [("np", ".random"), ("np", ".linalg"), ("np", ".fft")]
    assert not eda_trace.outdated
    assert (eda.random, eda.linalg, eda.fft) == (np.random, np.linalg, np.fft)


# ---- the report's own methods -----------------------------------------------------

# Reports with and without targets, time series, relevance lists longer than the
# Markdown cut, missing cells, constant and duplicate columns, recommendations.
REPORT_FRAMES = ["mixed-25-no-target", "constant-duplicate", "wide-120-two-targets", "daily-gaps",
                 "hourly-400-targets", "leakage"]


def traced_report_fields(fid):
    """The fields of the engine's report on frame `fid` with traced labels, every dict in them traced."""
    _fid, df, options = next(frame for frame in FRAMES if frame[0] == fid)
    np.random.seed(seed_of(fid))
    report = corvane.EDA().eda_report_and_score(with_traced_labels(df), **traced_label_options(options))
    return [traced_mappings(getattr(report, field.name)) for field in dataclasses.fields(report)]


@pytest.mark.parametrize("method", ["to_markdown", "to_dict"])
@pytest.mark.parametrize("fid", REPORT_FRAMES)
def test_report_methods_read_what_the_model_reads_in_its_order(fid, method):
    # The report's field reads, the get, items and item accesses of its dicts
    # and the text forms of its labels are events, each of which rebinds the
    # names.
    fields = traced_report_fields(fid)
    report = traced_analysis(corvane.EdaReport, *fields)
    model = traced_analysis(ReferenceReport, corvane, *fields, skip=("mod",))
    engine_trace, engine_outcome = trace(corvane, lambda: getattr(report, method)())
    model_trace, model_outcome = trace(corvane, lambda: getattr(model, method)())
    # asdict(self.score_breakdown): the interpreter reads asdict before the
    # field, so its call is an outdated use, and so must the engine's be.
    assert engine_trace.outdated == model_trace.outdated
    assert_same_events(engine_trace, model_trace)
    assert engine_outcome == model_outcome


# ---- single departures, each with the smallest frame that shows it ---------------


def test_leakage_pattern_reads_re_compile_first(monkeypatch):
    monkeypatch.setattr(corvane, "re", None)
    df = pd.DataFrame({"a": np.arange(30.0), "y": np.arange(30.0) % 7})
    with pytest.raises(AttributeError, match="'compile'"):
        corvane.EDA().eda_report_and_score(df, target="y")


def test_mutual_information_calls_the_function_bound_after_the_column_selection(monkeypatch):
    called = []

    def rebound(X, y, discrete_features):
        called.append(list(X.columns))
        return np.full(X.shape[1], 0.5)

    class Frame(pd.DataFrame):
        @property
        def _constructor(self):
            return Frame

        def __getitem__(self, key):
            if key == ["a", "b"]:  # the sub-frame of the selected features (the correlation takes a, b, y)
                monkeypatch.setattr(corvane, "_mi_reg", rebound)
            return super().__getitem__(key)

    rng = np.random.default_rng(0)
    df = Frame({"a": rng.normal(size=40), "b": rng.normal(size=40), "y": rng.normal(size=40)})
    report = corvane.EDA().eda_report_and_score(df, target="y")
    assert called == [["a", "b"]]
    assert report.relationships["mutual_information_top_by_target"] == {"y": {"a": 0.5, "b": 0.5}}


def test_correlation_ratio_tests_the_target_for_missing_values_first():
    class Target(pd.Series):
        @property
        def _constructor(self):
            return Target

        def isna(self):
            if isinstance(self.dtype, pd.CategoricalDtype):
                raise ValueError("the levels' test, which comes second")
            raise KeyboardInterrupt

    y = Target([1.0, 2.0, 3.0, 4.0])
    levels = Target(["a", "b", "a", "b"])
    with pytest.raises(KeyboardInterrupt):
        corvane.EDA()._correlation_ratio_num_cat(y, levels)


def test_grid_coverage_takes_the_first_stamp_before_the_last():
    calls = []

    class Stamps(pd.DatetimeIndex):
        def min(self, *args, **kwargs):
            calls.append("min")
            return super().min(*args, **kwargs)

        def max(self, *args, **kwargs):
            calls.append("max")
            return super().max(*args, **kwargs)

    class Frame(pd.DataFrame):
        @property
        def _constructor(self):
            return Frame

        def sort_index(self, *args, **kwargs):
            out = super().sort_index(*args, **kwargs)
            out.index = Stamps(out.index)
            return out

    df = Frame({"y": np.arange(30.0)}, index=pd.date_range("2020-01-01", periods=30, freq="D"))
    corvane.EDA().eda_report_and_score(df, target="y", freq="D")
    assert calls == ["min", "max"]


class NoSteps:
    pass


def engine_and_model(steps):
    """An engine and a model analysis object whose methods of `steps` (a class) come first."""
    return [type("Steps", (steps, base), {})(*args) for base, args in ((corvane.EDA, ()), (ReferenceEDA, (corvane,)))]


def logs_of(analyses, run, log):
    """What `run(analysis)` appends to `log`, for each of the analysis objects."""
    logs = []
    for analysis in analyses:
        log.clear()
        run(analysis)
        logs.append(list(log))
    return logs


def test_share_of_strong_pairs_works_out_its_operands_left_to_right(monkeypatch):
    # total = m.size - len(corr); float(strong) / float(total)
    log = []

    class Number:
        def __init__(self, name, value):
            self.name, self.value = name, value

        def __float__(self):
            log.append(f"float({self.name})")
            return float(self.value)

        def __sub__(self, other):
            return Number("total", self.value - other)

        def __gt__(self, other):
            return self.value > other

    class Cells:  # corr.values, and what np.abs leaves of them
        def copy(self):
            return self

        def __ge__(self, thr):
            return types.SimpleNamespace(sum=lambda: Number("strong", 1))

        @property
        def size(self):
            log.append("m.size")
            return Number("size", 4)

    class Matrix:  # the correlation matrix
        empty = False
        values = Cells()

        def __len__(self):
            log.append("len(corr)")
            return 2

    analyses = engine_and_model(NoSteps)  # made with numpy's submodules
    monkeypatch.setattr(corvane, "np", types.SimpleNamespace(abs=lambda m: m, fill_diagonal=lambda m, value: None))
    engine_log, model_log = logs_of(analyses, lambda eda: eda._corr_proportion_strong(Matrix(), 0.95), log)
    assert model_log == ["m.size", "len(corr)", "float(strong)", "float(total)"]
    assert engine_log == model_log


def test_leakage_name_test_looks_up_search_before_the_label_text(monkeypatch):
    # pattern.search(str(c))
    log = []

    class Label(str):
        def __str__(self):
            log.append("str(c)")
            return str.__str__(self)

    class Pattern:
        @property
        def search(self):
            log.append("pattern.search")
            return lambda text: None

    monkeypatch.setattr(corvane, "re", types.SimpleNamespace(compile=lambda pattern, flags: Pattern(), I=2))
    df_X = pd.DataFrame({Label("a"): [1.0, 2.0, 3.0, 5.0]})
    y = pd.Series([1.0, 2.0, 4.0, 3.0])
    engine_log, model_log = logs_of(engine_and_model(NoSteps), lambda eda: eda._leakage_hints_per_target(df_X, y), log)
    assert model_log[:2] == ["pattern.search", "str(c)"]
    assert engine_log == model_log


def test_leakage_advice_writes_the_target_before_joining_its_reasons():
    # f"Leakage hints for '{t}': " + "; ".join(reasons)
    log = []

    class Label(str):
        def __format__(self, format_spec):
            log.append("format(t)")
            return str.__format__(self, format_spec)

    class Reasons(list):
        def __iter__(self):
            log.append("join(reasons)")
            return super().__iter__()

    class Steps:
        def _leakage_hints_per_target(self, df_X, y):
            return 0.5, Reasons(["one", "two"])

    df = pd.DataFrame({"x": np.arange(12.0), "y": np.arange(12.0) % 5})
    def advise(eda):
        eda.eda_report_and_score(df, target=Label("y"))

    engine_log, model_log = logs_of(engine_and_model(Steps), advise, log)
    assert model_log == ["format(t)", "join(reasons)"]
    assert engine_log == model_log


def test_duplicate_search_needs_no_import_of_its_own(monkeypatch):
    monkeypatch.setitem(sys.modules, "hashlib", None)  # `import hashlib` raises ImportError
    a = np.array([1.0, np.nan, 3.0, 4.0])
    df = pd.DataFrame({"a": a, "b": a.copy(), "c": ["x", "y", "x", "y"], "d": ["x", "y", "x", "y"]})
    report = corvane.EDA().eda_report_and_score(df)
    assert report.schema["duplicate_cols_examples"] == [("b", "a"), ("d", "c")]


# ---- the frame's shape as Python values -----------------------------------------


def frame_with_shape(shape):
    class Shaped(pd.DataFrame):
        @property
        def _constructor(self):
            return pd.DataFrame

        @property
        def shape(self):
            return shape

    rng = np.random.default_rng(1)
    return Shaped({"x": rng.normal(size=30), "y": rng.normal(size=30)})


@pytest.mark.parametrize(
    "shape, n_rows, n_cols",
    [
        ((30.5, 2), 30, 2),
        ((2**70, 2), 2**70, 2),
        ((30, 2**70), 30, 2**70),  # too many columns for the duplicate search
    ],
    ids=["float-rows", "huge-rows", "huge-cols"],
)
def test_shape_entries_that_are_not_machine_integers_give_a_report(shape, n_rows, n_cols):
    df = frame_with_shape(shape)
    want = check_engine_against_model(corvane, df, {"target": "y"})
    assert (want["schema"]["n_rows"], want["schema"]["n_cols"]) == (n_rows, n_cols)
    assert type(want["schema"]["n_rows"]) is int


def test_shape_holding_text_raises_the_interpreters_type_error():
    df = frame_with_shape(("30", 2))
    with pytest.raises(TypeError, match="'>' not supported between instances of 'str' and 'int'"):
        reference_report(corvane, df, target="y")
    with pytest.raises(TypeError, match="'>' not supported between instances of 'str' and 'int'"):
        corvane.EDA().eda_report_and_score(df, target="y")


def test_duplicate_search_asks_whether_the_column_count_is_at_most_200():
    class Count(int):
        """A count whose comparisons both hold: only the question the search asks decides."""

        def __le__(self, other):
            return True

        def __gt__(self, other):
            return True

    df = frame_with_shape((30, Count(500)))
    df["x_again"] = df["x"]
    report = check_engine_against_model(corvane, df, {})
    assert report["schema"]["duplicate_cols_examples"] == [("x_again", "x")]
