#!/usr/bin/python3
"""Makes the dictation example's resource file: the solution picture (a PNG) as upper-case hexBinary in the
element <solution number="0"> of the container <resource> under the root <quorvane>, the box's defaults.
Usage: make_solution.py PICTURE.png > dictation-solution.xml"""
import sys

data = open(sys.argv[1], "rb").read()
print('<?xml version="1.0"?>')
print('<quorvane><resource><solution number="0"><![CDATA[' + data.hex().upper() + ']]></solution></resource></quorvane>')
