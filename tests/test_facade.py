"""EDA: its constructor, the backend facade and the attribute listings."""
import types

import numpy as np
import pandas as pd
import pytest
import sklearn

import corvane
from corvane import EDA

FIXED_NAMES = [
    "EdaReport", "EdaScoreBreakdown", "Tarvo", "eda", "eda_md", "eda_print",
    "eda_report_and_score", "fft", "get_facade", "linalg", "np", "pd", "random",
    "set_priority", "sk", "train_test_split",
]


def test_constructor_sets_the_six_attributes_in_order(eda):
    assert list(vars(eda)) == ["random", "linalg", "fft", "_np", "_pd", "_sk"]
    assert (eda.random, eda.linalg, eda.fft) == (np.random, np.linalg, np.fft)
    assert (eda._np, eda._pd, eda._sk) == (np, pd, sklearn)
    with pytest.raises(TypeError):
        EDA(1)


@pytest.mark.parametrize(
    "name, expected",
    [
        ("array", np.array),  # numpy and pandas both have it: numpy first
        ("nan", np.nan),
        ("DataFrame", pd.DataFrame),  # pandas only
        ("read_csv", pd.read_csv),
        ("clone", sklearn.clone),  # scikit-learn only
        ("random", np.random),  # the instance attribute
    ],
)
def test_facade_takes_the_first_backend_that_has_the_name(eda, name, expected):
    assert getattr(eda, name) is expected


def test_every_name_exists_and_absent_names_are_none(eda):
    assert hasattr(eda, "no_such_name_anywhere")
    assert getattr(eda, "no_such_name_anywhere", "default") is None
    assert eda.no_such_name_anywhere is None


def test_instance_and_class_attributes_beat_the_facade(eda):
    eda.array = "mine"
    assert eda.array == "mine"
    assert eda._is_public.__func__ is EDA.__dict__["_is_public"]


def test_getattr_with_a_non_text_name_raises_hasattrs_type_error(eda):
    with pytest.raises(TypeError) as info:
        eda.__getattr__(3)
    assert str(info.value) == "hasattr(): attribute name must be string"


class Raising:
    def __init__(self, error):
        self.error = error

    def __getattr__(self, name):
        raise self.error


def test_backend_errors_other_than_attribute_error_reach_the_caller(eda):
    eda._np = Raising(ValueError("boom"))
    with pytest.raises(ValueError, match="boom"):
        eda.anything
    eda._np = Raising(AttributeError("absent"))
    assert eda.DataFrame is pd.DataFrame


def test_probe_then_fetch_reads_the_backend_twice(eda):
    seen = []

    class Counting:
        def __getattr__(self, name):
            seen.append(name)
            return name.upper()

    eda._np = Counting()
    assert eda.thing == "THING"
    assert seen == ["thing", "thing"]


def test_dir_is_sorted_unique_and_includes_backend_private_names(eda):
    listing = dir(eda)
    assert listing == sorted(set(listing))
    for name in ["_np", "random", "_union_attrs", "__init__", "array", "DataFrame", "_NoValue", "__version__"]:
        assert name in listing
    assert set(dir(np)) | set(dir(pd)) | set(dir(sklearn)) <= set(listing)


def test_dir_reads_the_backends_of_the_object(eda):
    eda._np = eda._pd = eda._sk = object()
    assert dir(eda) == sorted(set(object.__dir__(eda)))


@pytest.mark.parametrize(
    "name, public",
    [("abc", True), ("", True), ("_private", False), ("__init__", False), ("a_b", True), ("_", False)],
)
def test_is_public(eda, name, public):
    assert eda._is_public(name) is public


def test_is_public_uses_the_texts_own_startswith(eda):
    class Text(str):
        def startswith(self, prefix):
            return True

    assert eda._is_public(Text("abc")) is False


class DirRaises:
    def __init__(self, error):
        self.error = error

    def __dir__(self):
        raise self.error


def test_dir_safe(eda):
    assert eda._dir_safe(None) == []
    assert eda._dir_safe(DirRaises(ValueError("x"))) == []
    assert eda._dir_safe(np) == [n for n in dir(np) if not n.startswith("_")]
    with pytest.raises(KeyboardInterrupt):
        eda._dir_safe(DirRaises(KeyboardInterrupt()))


def test_dir_safe_drops_everything_when_the_public_test_fails():
    class Picky(EDA):
        def _is_public(self, name):
            if name == "array":
                raise RuntimeError("no")
            return True

    assert Picky()._dir_safe(np) == []


def test_union_attrs_has_the_fixed_names_and_no_private_name(eda):
    names = eda._union_attrs()
    assert names == sorted(set(names))
    assert set(FIXED_NAMES) <= set(names)
    assert not [n for n in names if n.startswith("_")]
    assert {"array", "DataFrame", "clone"} <= set(names)


def test_union_attrs_reads_the_module_level_names_at_call_time(eda):
    saved = corvane.pd, corvane.np, corvane.sklearn
    try:
        corvane.pd = corvane.np = corvane.sklearn = None
        assert eda._union_attrs() == FIXED_NAMES
        corvane.np = np
        assert "array" in eda._union_attrs() and "DataFrame" not in eda._union_attrs()
    finally:
        corvane.pd, corvane.np, corvane.sklearn = saved


def test_union_attrs_looks_up_dir_safe_before_reading_each_module_name(monkeypatch):
    class Rebinding(EDA):
        def __getattribute__(self, name):
            if name == "_dir_safe":  # the interpreter looks the method up first
                monkeypatch.setattr(corvane, "pd", types.SimpleNamespace(read_after_the_lookup=1))
            return super().__getattribute__(name)

    assert "read_after_the_lookup" in Rebinding()._union_attrs()


def test_object_made_without_its_constructor_has_no_backends():
    bare = EDA.__new__(EDA)
    assert not hasattr(bare, "array")
    with pytest.raises(AttributeError, match="_np"):
        bare.array
    with pytest.raises(AttributeError, match="_np"):
        dir(bare)
    assert bare._is_public("x") is True
    assert bare._dir_safe(np) == [n for n in dir(np) if not n.startswith("_")]
