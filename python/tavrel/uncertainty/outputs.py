def write_outputs(result, out):
    raise NotImplementedError
