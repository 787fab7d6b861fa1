"""The module body: its names, its classes and what happens when it fails."""
import inspect
import json
import sys
import types as std_types
import typing

import pytest
import scipy.stats
import sklearn.feature_selection
import statsmodels.tsa.stattools

import corvane

BOUND_NAMES = [
    "Optional", "List", "types", "Dict", "Tuple", "Any", "Union",
    "dataclass", "asdict", "DataFrame", "Series", "pd", "np", "NDArray",
    "sklearn", "_bi", "re", "scipy_skew", "scipy_kurtosis", "spearmenr",
    "_adfuller", "_mi_reg", "EdaScoreBreakdown", "EdaReport", "EDA",
]


def test_namespace_holds_the_import_attributes_then_the_25_names_in_order(run_python):
    # In a fresh interpreter: later, a warning raised by a library inside an
    # analysis adds the interpreter's __warningregistry__, as for any module.
    proc = run_python("import corvane, json; print(json.dumps(list(vars(corvane))))")
    assert json.loads(proc.stdout) == [
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__builtins__",
    ] + BOUND_NAMES


@pytest.mark.parametrize(
    "name, expected",
    [
        ("Optional", typing.Optional),
        ("List", typing.List),
        ("types", std_types),
        ("Dict", typing.Dict),
        ("Tuple", typing.Tuple),
        ("Any", typing.Any),
        ("Union", typing.Union),
        ("dataclass", __import__("dataclasses").dataclass),
        ("asdict", __import__("dataclasses").asdict),
        ("DataFrame", __import__("pandas").DataFrame),
        ("Series", __import__("pandas").Series),
        ("pd", __import__("pandas")),
        ("np", __import__("numpy")),
        ("NDArray", __import__("numpy.typing").typing.NDArray),
        ("sklearn", __import__("sklearn")),
        ("_bi", __import__("builtins")),
        ("re", __import__("re")),
        ("scipy_skew", scipy.stats.skew),
        ("scipy_kurtosis", scipy.stats.kurtosis),
        ("spearmenr", scipy.stats.spearmanr),
        ("_adfuller", statsmodels.tsa.stattools.adfuller),
        ("_mi_reg", sklearn.feature_selection.mutual_info_regression),
    ],
)
def test_names_are_bound_to_the_library_objects(name, expected):
    assert getattr(corvane, name) is expected


def test_module_has_no_doc_no_all_and_no_spearmanr():
    assert corvane.__doc__ is None
    assert not hasattr(corvane, "__all__")
    assert not hasattr(corvane, "spearmanr")


def test_star_import_binds_every_name_without_underscore():
    ns = {}
    exec("from corvane import *", ns)
    ns.pop("__builtins__")
    assert list(ns) == [n for n in BOUND_NAMES if not n.startswith("_")]


def test_classes_are_plain_and_the_records_are_dataclasses():
    import dataclasses

    for cls in (corvane.EdaScoreBreakdown, corvane.EdaReport, corvane.EDA):
        assert cls.__bases__ == (object,)
        assert type(cls) is type
        assert cls.__module__ == "corvane"
    assert dataclasses.is_dataclass(corvane.EdaScoreBreakdown)
    assert dataclasses.is_dataclass(corvane.EdaReport)
    assert not dataclasses.is_dataclass(corvane.EDA)
    assert corvane.EDA.__doc__ is None
    # dataclass gives an undocumented record its generated signature text
    assert corvane.EdaReport.__doc__.startswith("EdaReport(schema: Dict[str, Any], ")


def test_eda_class_dict_lists_module_then_methods_then_what_type_adds():
    keys = list(corvane.EDA.__dict__)
    # "__module__" and the methods in order: pinned by test_class_namespace_lists_the_23_methods_in_order
    # in test_engine_entry.py
    assert keys[-3:] == ["__dict__", "__weakref__", "__doc__"]
    assert "__qualname__" not in keys and "__classcell__" not in keys


def test_report_annotations_use_the_typing_names_and_the_breakdown_class():
    ann = corvane.EdaReport.__annotations__
    assert list(ann) == [
        "schema", "missingness", "distributions", "relationships", "time_series", "target",
        "score_breakdown", "suitability_score", "recommendations",
        "suitability_score_by_target", "score_breakdown_by_target",
    ]
    assert ann["schema"] == typing.Dict[str, typing.Any]
    assert ann["score_breakdown"] is corvane.EdaScoreBreakdown
    assert ann["suitability_score"] is float
    assert ann["recommendations"] == typing.List[str]
    assert ann["suitability_score_by_target"] == typing.Optional[typing.Dict[str, float]]
    assert ann["score_breakdown_by_target"] == typing.Optional[typing.Dict[str, typing.Dict[str, float]]]
    assert corvane.EdaReport.suitability_score_by_target is None
    assert corvane.EdaReport.score_breakdown_by_target is None
    assert corvane.EdaScoreBreakdown.__annotations__ == {
        name: float for name in [
            "size_adequacy", "feature_to_row_ratio", "missingness", "categorical_cardinality",
            "target_quality", "multicollinearity", "scale_heterogeneity", "outliers", "ts_quality",
            "leakage_risk", "redundancy", "split_viability", "meta_completeness",
        ]
    }


def test_reload_runs_the_body_again_and_makes_new_classes():
    import importlib

    old_report_cls, old_eda = corvane.EdaReport, corvane.EDA
    report = old_report_cls({}, {}, {}, {}, {}, {}, None, 0.0, [])
    corvane.np = None
    try:
        assert importlib.reload(corvane) is corvane
        assert corvane.EdaReport is not old_report_cls and corvane.EDA is not old_eda
        assert not isinstance(report, corvane.EdaReport)
        assert corvane.np is __import__("numpy")
        # Other tests may add and remove dunder names (__builtins__, __import__).
        assert [name for name in vars(corvane) if not name.startswith("__")][-25:] == BOUND_NAMES
        newer = corvane.EDA
        assert importlib.reload(corvane).EDA is not newer
    finally:
        importlib.reload(corvane)


BODY_IMPORTS = [
    "typing", "dataclasses", "pandas.core.frame", "pandas.core.series", "pandas", "numpy", "numpy.typing",
    "sklearn", "builtins", "re", "scipy.stats", "statsmodels.tsa.stattools", "sklearn.feature_selection",
]


@pytest.mark.parametrize("where, seen_by_the_hook", [("module", []), ("builtins", BODY_IMPORTS)])
def test_the_body_imports_through_the_builtins_import_alone(monkeypatch, where, seen_by_the_hook):
    # As a Python module's import statements: a module-level __import__ is
    # an ordinary name, and only the builtins' one is called.
    import builtins
    import importlib

    seen, real = [], builtins.__import__

    def hook(name, *args, **kwargs):
        seen.append(name)
        return real(name, *args, **kwargs)

    monkeypatch.setattr(corvane if where == "module" else builtins, "__import__", hook, raising=False)
    try:
        importlib.reload(corvane)
    finally:
        monkeypatch.undo()
        importlib.reload(corvane)
    assert seen == seen_by_the_hook


def test_a_new_import_after_removal_makes_a_new_module_and_classes(run_python):
    out = run_python(
        "import sys, corvane\n"
        "old = corvane\n"
        "del sys.modules['corvane']\n"
        "import corvane as new\n"
        "print(new is not old, new.EDA is not old.EDA, old.EDA.__module__, new.EDA.__module__)\n"
    ).stdout.split()
    assert out == ["True", "True", "corvane", "corvane"]


REFUSE_STATTOOLS = """
import importlib.util, sys, traceback
corvane_file = importlib.util.find_spec("corvane").origin
class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name == "statsmodels.tsa.stattools":
            raise ImportError("refused: " + name)
        return None
refuse = Refuse()
sys.meta_path.insert(0, refuse)
try:
    import corvane
except ImportError as exc:
    entries = traceback.extract_tb(exc.__traceback__)
    print(repr(str(exc)))
    print("corvane" in sys.modules)
    print([(e.name, e.lineno) for e in entries if e.filename == corvane_file])
sys.meta_path.remove(refuse)
import corvane
print(len([n for n in vars(corvane) if not n.startswith("__")]), corvane.EDA.__name__)
"""


def test_failing_import_removes_the_module_and_a_later_import_succeeds(run_python):
    lines = run_python(REFUSE_STATTOOLS).stdout.splitlines()
    assert lines[0] == "'refused: statsmodels.tsa.stattools'"
    assert lines[1] == "False"
    # one traceback entry for the module body, at its statsmodels statement
    assert lines[2] == "[('<module>', 12)]"
    assert lines[3] == "25 EDA"


def test_missing_name_in_a_library_raises_import_error(run_python):
    proc = run_python(
        "import scipy.stats\n"
        "del scipy.stats.kurtosis\n"
        "import sys\n"
        "try:\n"
        "    import corvane\n"
        "except ImportError as exc:\n"
        "    print(exc.name, 'corvane' in sys.modules)\n"
        "    print(str(exc).split(' (')[0])\n"
    )
    assert proc.stdout.splitlines() == [
        "scipy.stats False",
        "cannot import name 'kurtosis' from 'scipy.stats'",
    ]


def test_a_missing_name_whose_module_path_cannot_be_shown_holds_no_reference(run_python):
    # The message names the module's path; its text fails here, after the
    # path was taken from the module.
    proc = run_python(
        "import sys, types\n"
        "class Path(str):\n"
        "    def __str__(self):\n"
        "        raise RuntimeError('no text')\n"
        "path = Path('/nowhere/typing.py')\n"
        "sys.modules['typing'] = module = types.ModuleType('typing')\n"
        "module.__file__ = path\n"
        "before = sys.getrefcount(path)\n"
        "try:\n"
        "    import corvane\n"
        "except RuntimeError as exc:\n"
        "    message = str(exc)\n"
        "print(message, sys.getrefcount(path) - before)\n"
    )
    assert proc.stdout.splitlines() == ["no text 0"]


def test_module_and_classes_carry_the_dotted_name_inside_a_package(run_python, tmp_path):
    pkg = tmp_path / "pkg"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    so = corvane.__file__
    (pkg / so.rsplit("/", 1)[1]).write_bytes(open(so, "rb").read())
    out = run_python(
        "import json, pkg.corvane as m\n"
        "print(json.dumps([m.__name__, m.EdaScoreBreakdown.__module__, m.EdaReport.__module__,\n"
        "                  m.EDA.__module__, m.EDA._is_public.__module__, m.EDA.__init__.__qualname__]))\n"
    ).stdout
    assert json.loads(out) == ["pkg.corvane"] * 5 + ["EDA.__init__"]


def test_rebinding_a_module_name_changes_later_calls():
    original = corvane.asdict
    report = corvane.EdaReport({}, {}, {}, {}, {}, {}, "not a record", 0.0, [])
    try:
        corvane.asdict = lambda record: {"converted": record}
        assert report.to_dict()["score_breakdown"] == {"converted": "not a record"}
    finally:
        corvane.asdict = original
    with pytest.raises(TypeError):
        report.to_dict()


def test_the_extension_exports_only_its_init_entry():
    import shutil
    import subprocess

    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", corvane.__file__], capture_output=True, text=True,
                             check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_corvane"]
