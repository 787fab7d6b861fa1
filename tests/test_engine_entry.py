"""The engine's entry points: signatures, input checks, targets, forwarding, report layout, Markdown."""
import dataclasses
import inspect
import io
import sys
import typing

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA, EdaReport, EdaScoreBreakdown
from helpers import COMPONENTS, ENGINE_METHODS, SubFrame
from reference import assert_same_report, check_engine_against_model

pytestmark = pytest.mark.filterwarnings("ignore")

TARGET_ERROR = "target must be None, str, or list/tuple/set of str"

NDA = corvane.NDArray
ANNOTATIONS = {
    "_is_categorical": {"s": pd.Series, "return": bool},
    "_is_numeric": {"s": pd.Series, "return": bool},
    "_safe_skew": {"x": NDA, "return": typing.Optional[float]},
    "_safe_kurtosis": {"x": NDA, "return": typing.Optional[float]},
    "_spearman_abs": {"x": NDA, "y": NDA, "return": typing.Optional[float]},
    "_pct": {"x": float, "return": float},
    "_iqr_outlier_share": {"arr": NDA, "return": float},
    "_corr_proportion_strong": {"corr": pd.DataFrame, "thr": float, "return": float},
    "_canonical_time_lags": {"freq": typing.Optional[str], "return": typing.List[int]},
    "_autocorr_at_lags": {"series": "pd.Series", "lags": typing.List[int], "return": typing.Dict[int, float]},
    "_seasonality_strength": {"ac_map": typing.Dict[int, float], "return": float},
    "_correlation_ratio_num_cat": {"y": pd.Series, "x_cat": pd.Series, "return": typing.Optional[float]},
    "_leakage_hints_per_target": {
        "df_X": pd.DataFrame,
        "y": pd.Series,
        "return": typing.Tuple[float, typing.List[str]],
    },
    "eda_report_and_score": {
        "df": pd.DataFrame,
        "target": typing.Optional[typing.Union[str, typing.List[str]]],
        "datetime_col": typing.Optional[str],
        "freq": typing.Optional[str],
        "max_mi_features": int,
        "max_cat_features": int,
        "corr_method": str,
        "return": EdaReport,
    },
    "eda": {"df": pd.DataFrame, "return": EdaReport},
    "eda_md": {"df": pd.DataFrame, "return": str},
    "eda_print": {"df": pd.DataFrame, "return": None},
}

CLASS_METHODS = [
    "__init__", "__getattr__", "__dir__", "_is_public", "_dir_safe", "_union_attrs",
    "_is_categorical", "_is_numeric", "_safe_skew", "_safe_kurtosis", "_spearman_abs", "_pct",
    "_iqr_outlier_share", "_corr_proportion_strong", "_canonical_time_lags", "_autocorr_at_lags",
    "_seasonality_strength", "_correlation_ratio_num_cat", "_leakage_hints_per_target",
    "eda_report_and_score", "eda", "eda_md", "eda_print",
]

REPORT_KEYS = [
    "schema", "missingness", "distributions", "relationships", "time_series", "target",
    "score_breakdown", "suitability_score", "recommendations",
]
TARGET_REPORT_KEYS = REPORT_KEYS + ["suitability_score_by_target", "score_breakdown_by_target"]
SCHEMA_KEYS = [
    "n_rows", "n_cols", "feature_to_row_ratio", "numeric_cols", "categorical_cols", "datetime_cols",
    "bool_cols", "constant_cols", "duplicate_cols_examples", "targets",
]


def small_frame():
    r = np.random.default_rng(3)
    return pd.DataFrame(
        {
            "a": r.normal(size=30),
            "b": r.normal(size=30) * 10,
            "c": r.choice(["p", "q", "r"], size=30),
            "y": r.normal(size=30),
        }
    )


def seeded(call, seed=7):
    np.random.seed(seed)
    return call()


# ---- signatures, docstrings, names ---------------------------------------------


@pytest.mark.parametrize("name, signature, doc", ENGINE_METHODS, ids=[m[0] for m in ENGINE_METHODS])
def test_method_signature_doc_and_names(name, signature, doc):
    func = EDA.__dict__[name]
    assert str(inspect.signature(func)) == signature
    assert func.__doc__ == doc
    assert func.__name__ == name
    assert func.__qualname__ == f"EDA.{name}"
    assert func.__module__ == "corvane"
    assert func.__defaults__ is None


@pytest.mark.parametrize("name", list(ANNOTATIONS))
def test_annotations_are_the_evaluated_objects_in_parameter_order(name):
    annotations = EDA.__dict__[name].__annotations__
    assert annotations == ANNOTATIONS[name]
    assert list(annotations) == list(ANNOTATIONS[name])
    for key, expected in ANNOTATIONS[name].items():
        if isinstance(expected, type) or expected is None or expected is NDA:
            assert annotations[key] is expected, key


def test_only_the_engine_entry_has_keyword_defaults():
    assert EDA.eda_report_and_score.__kwdefaults__ == {
        "target": None,
        "datetime_col": None,
        "freq": None,
        "max_mi_features": 60,
        "max_cat_features": 80,
        "corr_method": "spearman",
    }
    assert list(EDA.eda_report_and_score.__kwdefaults__) == [
        "target", "datetime_col", "freq", "max_mi_features", "max_cat_features", "corr_method",
    ]
    for name, _signature, _doc in ENGINE_METHODS:
        if name != "eda_report_and_score":
            assert EDA.__dict__[name].__kwdefaults__ is None, name


def test_class_namespace_lists_the_23_methods_in_order():
    names = list(vars(EDA))
    assert names[: len(CLASS_METHODS) + 1] == ["__module__"] + CLASS_METHODS
    assert set(names[len(CLASS_METHODS) + 1:]) <= {"__dict__", "__weakref__", "__doc__"}
    assert EDA.__doc__ is None


def test_engine_docstring_layout():
    lines = EDA.eda_report_and_score.__doc__.split("\n")
    assert lines[0] == "" and lines[-1] == " " * 8 and len(lines) == 8
    assert all(line.startswith(" " * 8) and not line.startswith(" " * 9) for line in lines[1:-1])


# ---- input check ---------------------------------------------------------------


NOT_FRAMES = [pd.Series([1.0, 2.0]), {"a": [1.0]}, None, np.zeros((2, 2)), [[1.0]]]


@pytest.mark.parametrize("entry", ["eda_report_and_score", "eda", "eda_md", "eda_print"])
@pytest.mark.parametrize("not_a_frame", NOT_FRAMES, ids=["series", "dict", "none", "ndarray", "list"])
def test_non_frame_raises_bare_assertion_error_before_the_target_is_read(capsys, entry, not_a_frame):
    with pytest.raises(AssertionError) as info:
        getattr(EDA(), entry)(not_a_frame, target=frozenset({"a"}))
    assert info.value.args == ()
    assert capsys.readouterr().out == ""


def test_input_check_runs_under_optimisation(run_python):
    code = (
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "import pandas as pd, corvane\n"
        "seen = []\n"
        "for bad in (pd.Series([1.0]), {'a': [1]}, None):\n"
        "    try:\n"
        "        corvane.EDA().eda_report_and_score(bad, target=frozenset())\n"
        "    except AssertionError as exc:\n"
        "        seen.append(exc.args)\n"
        "    else:\n"
        "        seen.append('no error')\n"
        "print(sys.flags.optimize, seen)\n"
    )
    proc = run_python(code, env={"PYTHONOPTIMIZE": "1"})
    assert proc.stdout == "1 [(), (), ()]\n"


def test_dataframe_subclass_is_accepted():
    df = SubFrame(small_frame())
    want = check_engine_against_model(corvane, df, {"target": "y"}, seed=1)
    assert want["schema"]["n_rows"] == 30
    report = EDA().eda_report_and_score(df, target="y")
    assert type(report) is EdaReport


# ---- targets -----------------------------------------------------------------------


class ListOfNames(list):
    pass


class TupleOfNames(tuple):
    pass


class Name(str):
    pass


def two_columns():
    return pd.DataFrame({"a": [1.0, 2.0, 4.0, 3.0], "b": [0.0, 1.0, 0.0, 2.0]})


@pytest.mark.parametrize(
    "target, expected",
    [
        (None, None),
        ("a", ["a"]),
        ("zz", None),
        (["a", "zz", "a"], ["a", "a"]),
        (("b",), ["b"]),
        ({"a"}, ["a"]),
        ([], None),
        (["zz", "yy"], None),
        (ListOfNames(["b", "a"]), ["b", "a"]),
        (TupleOfNames(("zz", "b")), ["b"]),
        (Name("b"), ["b"]),
        ([1, "a"], ["a"]),
    ],
    ids=["none", "str", "absent-str", "list-repeated", "tuple", "set", "empty-list", "absent-list",
         "list-subclass", "tuple-subclass", "str-subclass", "non-text-element"],
)
def test_target_normalisation(target, expected):
    report = EDA().eda_report_and_score(two_columns(), target=target)
    assert report.schema["targets"] == expected
    if expected is None:
        assert report.target == {}
        assert report.suitability_score_by_target is None and report.score_breakdown_by_target is None
        assert "mutual_information_top_by_target" not in report.relationships
        assert "cat_corr_ratio_top_by_target" not in report.relationships
    else:
        assert type(report.schema["targets"]) is list
        assert list(report.suitability_score_by_target) == list(dict.fromkeys(expected))


def test_set_of_targets_follows_the_sets_own_order():
    targets = {"a", "b", "zz"}
    report = EDA().eda_report_and_score(two_columns(), target=targets)
    assert report.schema["targets"] == [t for t in list(targets) if t != "zz"]


@pytest.mark.parametrize(
    "target",
    [frozenset({"a"}), {"a": 1}, 3, 1.5, b"a", np.array(["a"]), pd.Index(["a"]), pd.Series(["a"])],
    ids=["frozenset", "dict", "int", "float", "bytes", "ndarray", "index", "series"],
)
def test_other_target_types_raise_type_error(target):
    with pytest.raises(TypeError) as info:
        EDA().eda_report_and_score(two_columns(), target=target)
    assert info.value.args == (TARGET_ERROR,)


def test_unhashable_target_element_raises_from_the_membership_test():
    with pytest.raises(TypeError) as info:
        EDA().eda_report_and_score(two_columns(), target=["a", ["b"]])
    assert str(info.value) != TARGET_ERROR


# ---- eda forwarding --------------------------------------------------------------


class Recording(EDA):
    def __init__(self):
        super().__init__()
        self.calls = []

    def eda_report_and_score(self, *args, **kwargs):
        self.calls.append((args, list(kwargs.items())))
        return self


def test_eda_forwards_the_frame_and_keywords_unchanged():
    df = two_columns()
    eda = Recording()
    method = object()
    assert eda.eda(df, corr_method=method, target="a", max_mi_features=-3) is eda
    ((args, kwargs),) = eda.calls
    assert len(args) == 1 and args[0] is df
    assert kwargs == [("corr_method", method), ("target", "a"), ("max_mi_features", -3)]
    assert kwargs[0][1] is method
    assert eda.eda(df=df) is eda and eda.calls[1] == ((df,), [])


def test_eda_uses_an_instance_attribute_in_place_of_the_method():
    eda = EDA()
    eda.eda_report_and_score = lambda *args, **kwargs: ("replaced", args, kwargs)
    df = two_columns()
    assert eda.eda(df, target="a") == ("replaced", (df,), {"target": "a"})


@pytest.mark.parametrize("entry", ["eda", "eda_md", "eda_print"])
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda f, df: f(df, max_mi=3), "max_mi"),
        (lambda f, df: f(df, max_cat=3), "max_cat"),
        (lambda f, df: f(df, df), "positional"),
        (lambda f, df: f(), "df"),
    ],
    ids=["max_mi", "max_cat", "second-positional", "no-frame"],
)
def test_entry_points_refuse_bad_calls_and_print_nothing(capsys, entry, call, message):
    with pytest.raises(TypeError, match=message):
        call(getattr(EDA(), entry), two_columns())
    assert capsys.readouterr().out == ""


def test_engine_refuses_a_second_positional_and_unknown_keywords():
    df = two_columns()
    with pytest.raises(TypeError, match="positional"):
        EDA().eda_report_and_score(df, "a")
    with pytest.raises(TypeError, match="max_mi"):
        EDA().eda_report_and_score(df, max_mi=3)
    report = EDA().eda_report_and_score(df=df, target="a")
    assert report.schema["targets"] == ["a"]


def test_eda_returns_the_same_report_as_the_engine():
    df = small_frame()
    got = seeded(lambda: EDA().eda(df, target="y", corr_method="pearson")).to_dict()
    want = seeded(lambda: EDA().eda_report_and_score(df, target="y", corr_method="pearson")).to_dict()
    assert_same_report(got, want)


# ---- report layout -----------------------------------------------------------------


def test_report_layout_without_targets():
    report = EDA().eda_report_and_score(small_frame())
    assert type(report) is EdaReport
    d = report.to_dict()
    assert list(d) == REPORT_KEYS
    assert list(report.schema) == SCHEMA_KEYS
    assert list(report.missingness) == [
        "total_missing_share", "rows_with_any_missing_share", "by_column_missing_share",
    ]
    assert list(report.distributions) == ["numeric_summary", "outlier_share_overall", "scale_spread_ratio"]
    assert list(report.relationships) == [
        "corr_method", "strong_corr_proportion_thr_0.95", "rare_category_share_by_col",
    ]
    assert report.time_series == {} and report.target == {}
    assert report.schema["targets"] is None
    assert type(report.score_breakdown) is EdaScoreBreakdown
    assert type(report.suitability_score) is float
    assert type(report.recommendations) is list
    assert report.suitability_score_by_target is None and report.score_breakdown_by_target is None


def test_report_layout_with_one_target():
    report = seeded(lambda: EDA().eda_report_and_score(small_frame(), target="y"))
    assert list(report.to_dict()) == TARGET_REPORT_KEYS
    assert list(report.relationships) == [
        "corr_method", "strong_corr_proportion_thr_0.95", "rare_category_share_by_col",
        "mutual_information_top_by_target", "cat_corr_ratio_top_by_target",
    ]
    assert list(report.target) == ["task", "name", "skew", "kurtosis", "zero_share"]
    assert report.target["task"] == "regression"
    assert list(report.score_breakdown_by_target) == ["y"]
    per_target = report.score_breakdown_by_target["y"]
    assert type(per_target) is dict and list(per_target) == COMPONENTS
    assert all(type(v) is float for v in per_target.values())
    assert type(report.suitability_score_by_target["y"]) is float


def test_report_layout_with_several_targets_and_a_time_index():
    df = small_frame().set_index(pd.date_range("2022-01-01", periods=30, freq="D"))
    report = seeded(lambda: EDA().eda_report_and_score(df, target=["y", "a"]))
    assert list(report.target) == ["task", "per_target"]
    assert list(report.target["per_target"]) == ["y", "a"]
    assert all(list(v) == ["skew", "kurtosis", "zero_share"] for v in report.target["per_target"].values())
    assert list(report.time_series) == [
        "freq_inferred", "irregular_share", "missing_ts_share", "unique_periods", "enough_history", "per_target",
    ]
    assert list(report.time_series["per_target"]) == ["y", "a"]
    assert all(
        list(v) == ["adfuller_pvalue", "autocorr_at_lags", "seasonality_strength_abs"]
        for v in report.time_series["per_target"].values()
    )


def test_text_target_has_no_relevance_keys():
    df = pd.DataFrame({"x": np.arange(6.0), "c": list("aabbcc"), "t": list("abcdef")})
    report = EDA().eda_report_and_score(df, target="t")
    assert list(report.relationships) == [
        "corr_method", "strong_corr_proportion_thr_0.95", "rare_category_share_by_col",
    ]
    assert list(report.to_dict()) == TARGET_REPORT_KEYS


def test_to_dict_holds_the_reports_own_objects():
    report = seeded(lambda: EDA().eda_report_and_score(small_frame(), target="y"))
    d = report.to_dict()
    for key in ["schema", "missingness", "distributions", "relationships", "time_series", "target",
                "recommendations", "suitability_score_by_target", "score_breakdown_by_target"]:
        assert d[key] is getattr(report, key), key
    assert d["score_breakdown"] == dataclasses.asdict(report.score_breakdown)
    assert report.to_dict()["score_breakdown"] is not d["score_breakdown"]


def test_report_holds_the_callers_own_labels_and_options():
    label = "".join(["fe", "ature"])
    target = "".join(["ta", "rg"])
    method = "".join(["pear", "son"])
    df = pd.DataFrame({label: [1.0, 2.0, 3.0, 5.0], "targ": [2.0, 1.0, 0.0, 4.0], "k": ["u"] * 4})
    report = EDA().eda_report_and_score(df, target=[target], corr_method=method)
    assert target is not df.columns[1]
    assert report.schema["targets"][0] is target
    assert report.target["name"] is target
    assert next(iter(report.suitability_score_by_target)) is target
    assert next(iter(report.score_breakdown_by_target)) is target
    assert report.relationships["corr_method"] is method
    assert report.schema["numeric_cols"][0] is df.columns[0]
    assert next(iter(report.distributions["numeric_summary"])) is df.columns[0]
    assert report.schema["categorical_cols"] == ["k"] and report.schema["categorical_cols"][0] is df.columns[2]


def test_each_call_builds_new_objects():
    df = small_frame()
    eda = EDA()
    first = eda.eda_report_and_score(df)
    second = eda.eda_report_and_score(df)
    assert first is not second
    for key in ["schema", "missingness", "distributions", "relationships", "time_series", "target",
                "recommendations"]:
        assert getattr(first, key) is not getattr(second, key), key
    assert first.schema["numeric_cols"] is not second.schema["numeric_cols"]
    assert vars(eda) == vars(EDA())


# ---- Markdown entry points ----------------------------------------------------------


@pytest.mark.parametrize("options", [{}, {"target": "y"}, {"target": ["y", "a"], "corr_method": "kendall"}])
def test_eda_md_is_the_reports_markdown(options):
    df = small_frame()
    want = seeded(lambda: EDA().eda_report_and_score(df, **options)).to_markdown()
    assert seeded(lambda: EDA().eda_md(df, **options)) == want
    assert seeded(lambda: EDA().eda_md(df=df, **options)) == want
    assert type(want) is str


def test_eda_print_writes_the_document_and_one_line_feed(capsys):
    df = small_frame()
    want = seeded(lambda: EDA().eda_md(df, target="y"))
    assert seeded(lambda: EDA().eda_print(df, target="y")) is None
    captured = capsys.readouterr()
    assert captured.out == want + "\n" and captured.err == ""
    assert seeded(lambda: EDA().eda_print(df=df, target="y")) is None
    assert capsys.readouterr().out == want + "\n"


def test_eda_print_writes_to_the_current_sys_stdout(monkeypatch):
    df = small_frame()
    want = EDA().eda_md(df)
    buffer = io.StringIO()
    monkeypatch.setattr(sys, "stdout", buffer)
    assert EDA().eda_print(df) is None
    assert buffer.getvalue() == want + "\n"


def test_eda_print_with_no_stdout_still_runs_the_analysis(monkeypatch):
    calls = []

    class Counting(EDA):
        def eda_md(self, df, **kwargs):
            calls.append(kwargs)
            return EDA.eda_md(self, df, **kwargs)

    monkeypatch.setattr(sys, "stdout", None)
    assert Counting().eda_print(small_frame(), corr_method="pearson") is None
    assert calls == [{"corr_method": "pearson"}]


def test_eda_print_lets_a_failing_write_through(monkeypatch):
    stream = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
    monkeypatch.setattr(sys, "stdout", stream)
    with pytest.raises(UnicodeEncodeError):
        EDA().eda_print(small_frame())


def test_failing_analysis_prints_nothing(capsys):
    df = pd.DataFrame({"l": [[1], [2], [1]], "y": [1.0, 2.0, 3.0]})
    with pytest.raises(TypeError):
        EDA().eda_print(df, target="y")
    assert capsys.readouterr().out == ""


class Rendering(EDA):
    def eda_report_and_score(self, *args, **kwargs):
        self.seen = (args, list(kwargs.items()))
        owner = self

        class Report:
            def to_markdown(self, *a, **k):
                owner.render_args = (a, k)
                return "DOC"

        return Report()


def test_eda_md_uses_the_objects_engine_and_default_render_limits():
    eda = Rendering()
    df = two_columns()
    assert eda.eda_md(df, target="a", freq="D", corr_method="kendall") == "DOC"
    assert eda.seen == ((df,), [("target", "a"), ("freq", "D"), ("corr_method", "kendall")])
    assert eda.render_args == ((), {})


def test_eda_print_prints_what_the_objects_eda_md_returns(capsys):
    class Printing(EDA):
        def eda_md(self, *args, **kwargs):
            self.seen = (args, list(kwargs.items()))
            return "line one\nline two"

    eda = Printing()
    df = two_columns()
    assert eda.eda_print(df, target="b", datetime_col="a") is None
    assert capsys.readouterr().out == "line one\nline two\n"
    assert eda.seen == ((df,), [("target", "b"), ("datetime_col", "a")])


def test_eda_print_looks_up_print_before_the_document_is_made(monkeypatch):
    printed = []
    monkeypatch.setattr(corvane, "print", lambda text: printed.append(("first", text)), raising=False)

    class Rebinding(EDA):
        def eda_md(self, df, **kwargs):
            monkeypatch.setattr(corvane, "print", lambda text: printed.append(("second", text)))
            return "the document"

    assert Rebinding().eda_print(small_frame()) is None
    assert printed == [("first", "the document")]


def test_eda_print_does_not_flush(monkeypatch):
    class NoFlush(io.StringIO):
        def flush(self):
            raise AssertionError("flushed")

    stream = NoFlush()
    monkeypatch.setattr(sys, "stdout", stream)
    df = small_frame()
    assert EDA().eda_print(df) is None
    assert stream.getvalue() == EDA().eda_md(df) + "\n"


def test_report_is_created_through_the_module_name_by_keyword(monkeypatch):
    made = []

    def report(*args, **kwargs):
        made.append((args, list(kwargs)))
        return "the report"

    monkeypatch.setattr(corvane, "EdaReport", report)
    assert EDA().eda_report_and_score(small_frame(), target="y") == "the report"
    assert made == [((), TARGET_REPORT_KEYS)]
